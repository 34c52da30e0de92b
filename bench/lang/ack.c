/*
 * Prints Ackermann's function of 3 and 9, 4093, by plain recursion.
 */
#include <stdio.h>
static int ack(int m, int n) { return m == 0 ? n + 1 : n == 0 ? ack(m - 1, 1) : ack(m - 1, ack(m, n - 1)); }
int main(void) { printf("%d\r\n", ack(3, 9)); return 0; }
