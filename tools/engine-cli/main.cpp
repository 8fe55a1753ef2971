// quorvane-engine: a headless driver of the engine for benchmarks, diagnostics and end-to-end checks.
#include <cstdio>

int main(int, char**) {
    std::fputs("usage: quorvane-engine COMMAND ...\n", stderr);
    return 2;
}
