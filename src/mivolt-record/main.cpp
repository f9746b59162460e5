#include <cstdio>

int main()
{
    std::puts("mivolt-record: not built yet");
    return 1;
}
