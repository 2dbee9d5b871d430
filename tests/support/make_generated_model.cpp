// Writes a generated model folder: `make_generated_model <folder> [--built-in-shape]`.
#include "GeneratedModel.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv)
{
    // A third argument passes only if it is exactly the flag, so argc == 3 is enough below to
    // choose the built-in shape.
    if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "--built-in-shape") != 0) || argc > 3) {
        std::fprintf(stderr, "usage: make_generated_model <folder> [--built-in-shape]\n");
        // Bad arguments exit with 2, a failed write with 1.
        return 2;
    }
    try {
        (argc == 3 ? GeneratedModel::builtInShape() : GeneratedModel()).write(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
