// lorvex-make-corpus DIR: writes the fuzz targets' seeds into DIR/<target>/
// (see corpus.h). scripts/fuzz runs it before each fuzzing run.
#include <cstdio>

#include "corpus.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lorvex-make-corpus DIR\n");
        return 2;
    }
    std::string error;
    if (lorvex::tools::write_corpus(argv[1], &error) != 0) {
        std::fprintf(stderr, "lorvex-make-corpus: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
