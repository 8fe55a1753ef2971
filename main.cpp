// The program's entry point only dispatches.
#include <cstdio>

int main(int, char**) {
    std::puts("Quorvane 2.7.1");
    return 0;
}
