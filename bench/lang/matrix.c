/*
 * Multiplies two 30 x 30 integer matrices, a[i][j] = i + j and b[i][j] = i - j, computing the same
 * product 100 times, then prints the sum of its entries.
 */
#include <stdio.h>
#define N 30
static int a[N][N], b[N][N], c[N][N];
int main(void)
{
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) { a[i][j] = i + j; b[i][j] = i - j; }
    for (int rep = 1; rep <= 100; rep++)
        for (int i = 0; i < N; i++)
            for (int j = 0; j < N; j++) {
                int s = 0;
                for (int k = 0; k < N; k++) s += a[i][k] * b[k][j];
                c[i][j] = s;
            }
    int sum = 0;
    for (int i = 0; i < N; i++) for (int j = 0; j < N; j++) sum += c[i][j];
    printf("%d\r\n", sum);
    return 0;
}
