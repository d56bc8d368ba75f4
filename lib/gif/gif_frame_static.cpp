// write_gif_image_rgb, in a file of its own so that only the programs that call it carry its
// static tables (112 MiB of zero-initialised storage, touched only where frames use it).
#include "gif/gif_color_tables.h"
#include "gif/gif_frame.h"

namespace {

gif_detail::ColorTables static_tables;

}  // namespace

void write_gif_image_rgb(std::FILE* file, int32_t left, int32_t top, const ImageRows8& red,
                         const ImageRows8& green, const ImageRows8& blue) {
    gif_detail::write_table_frame(static_tables, file, left, top, red, green, blue);
}
