// Program entry.
#include "app/application.h"

int main(int, char** argv)
{
    return Tharrow::runApplication(argv);
}
