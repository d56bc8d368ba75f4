// mesh_binary_to_text: binary STL to ASCII STL on the standard output, every number printed
// with one user format (default "%lf"); normals are the unit normals of the vertices. An
// ASCII input is converted all the same after a warning.
#include <cstdio>
#include <cstring>
#include <string>

#include "error/error.h"
#include "stl_format.h"

namespace {

// True when `format` holds exactly one conversion and it is a floating-point one: "%", flags
// from "-+ #0", digits of a width, optionally "." and digits of a precision, optionally "l",
// then one of f F e E g G a A. "%%" is allowed anywhere; nothing else may follow a "%", so a
// width or precision from an argument ("*") and any other conversion are refused.
bool is_single_real_format(const char* format) {
    int conversions = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && std::strchr("-+ #0", *p)) ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') ++p;
        }
        if (*p == 'l') ++p;
        if (!*p || !std::strchr("fFeEgGaA", *p)) return false;
        ++conversions;
    }
    return conversions == 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage = "usage : mesh_binary_to_text binary_STL {format}";
    if (argc != 2 && argc != 3) fatal_error(usage);
    const char* number = argc == 3 ? argv[2] : "%lf";
    if (!is_single_real_format(number)) fatal_error(usage);
    const std::string input_path = argv[1];
    StlInput input;
    StlReader reader;
    open_stl_or_exit(input, reader, input_path);
    if (!reader.is_binary()) warning_at(input_path, "just an ASCII STL");
    auto print = [number](double value) {
        std::putchar(' ');
        std::printf(number, value);
    };
    std::printf("solid\n");
    for_each_stl_facet(reader, input_path, [&](const StlFacet& f) {
        std::printf("facet normal");
        for (double n : facet_unit_normal(f.v)) print(n);
        std::printf("\nouter loop\n");
        for (int corner = 0; corner < 3; ++corner) {
            std::printf("vertex");
            for (int i = 0; i < 3; ++i) print(f.v[3 * corner + i]);
            std::printf("\n");
        }
        std::printf("endloop\nendfacet\n");
    });
    std::printf("endsolid\n");
    return 0;
}
