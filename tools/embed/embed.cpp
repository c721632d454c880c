// Turns a file into a C++ source that defines its bytes, so resources travel inside the executable.
// Usage: embed <input> <output.cpp> <namespace> <name>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: embed <input> <output.cpp> <namespace> <name>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "embed: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::string out = "// Generated from " + std::string(argv[1]) + "; do not edit.\n#include <cstddef>\n";
    out += "namespace " + std::string(argv[3]) + " {\n";
    out += "extern const unsigned char " + std::string(argv[4]) + "[];\n";
    out += "extern const std::size_t " + std::string(argv[4]) + "_size;\n";
    // A trailing zero keeps text resources usable as C strings; the size excludes it.
    out += "alignas(16) const unsigned char " + std::string(argv[4]) + "[] = {\n";
    char buf[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%u,", bytes[i]);
        out += buf;
        if (i % 24 == 23) out += '\n';
    }
    out += "0};\nconst std::size_t " + std::string(argv[4]) + "_size = " + std::to_string(bytes.size()) + ";\n}\n";
    std::ofstream(argv[2], std::ios::binary) << out;
    return 0;
}
