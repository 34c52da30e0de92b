/*
 * Runs the sieve of Eratosthenes over 0 to 7999 two hundred times and prints the number of primes
 * found in the last pass.
 */
#include <stdio.h>
#define SIZE 8000
static char flags[SIZE];
int main(void)
{
    int count = 0;
    for (int rep = 1; rep <= 200; rep++) {
        for (int i = 0; i < SIZE; i++) flags[i] = 1;
        count = 0;
        for (int i = 2; i < SIZE; i++)
            if (flags[i]) {
                count++;
                for (int j = i + i; j < SIZE; j += i) flags[j] = 0;
            }
    }
    printf("%d\r\n", count);
    return 0;
}
