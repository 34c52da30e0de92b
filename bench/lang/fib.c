/*
 * Prints fib(30), 832040, by doubly recursive calls.
 */
#include <stdio.h>
static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
int main(void) { printf("%d\r\n", fib(30)); return 0; }
