// Program entry.
#include <cstdio>

int main()
{
    std::printf("tharrow: nothing to run yet\n");
    return 0;
}
