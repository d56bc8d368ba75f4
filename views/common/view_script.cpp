#include "views/common/view_script.h"

#include <cstdio>

bool read_script_line(std::string& line, size_t most) {
    line.clear();
    int c;
    while (line.size() < most && (c = std::getc(stdin)) != EOF) {
        line.push_back(char(c));
        if (c == '\n') break;
    }
    return !line.empty();
}
