/*
 * Prints 100,000 formatted lines, each with a number, a remainder and a parity word.
 */
#include <stdio.h>
int main(void)
{
    for (int i = 1; i <= 100000; i++)
        printf("item %d: %d %s\r\n", i, (i * 7) % 9973, (i & 1) ? "odd" : "even");
    return 0;
}
