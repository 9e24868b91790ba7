// A stand-alone dgn-inspect holding only the V7 commands, built while the tool's own command table
// is not in the tree.

#include <iostream>
#include <string>
#include <vector>

#include "platform/cadkit/Kit.h"

int inspectV7(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] != "v7") {
        std::cerr << "usage: dgn-inspect v7 records FILE\n";
        return 2;
    }
    cadkit::initialize();
    int rc = inspectV7(std::vector<std::string>(args.begin() + 1, args.end()), std::cout, std::cerr);
    cadkit::uninitialize();
    return rc;
}
