/*
 * Passes the command line to runKestova() and returns its result.
 */
#include "kestovaapp.h"

int main(int argc, char **argv)
{
    return runKestova(argc, argv);
}
