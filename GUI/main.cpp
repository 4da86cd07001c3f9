// Start-up of the program. The main window is not built yet; until it is, the program says so.
#include <cstdio>

int main()
{
    std::puts("Quillorn v1.0: the index core is built; there is no main window yet.");
    return 0;
}
