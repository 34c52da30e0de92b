/*
 * Estimates the largest singular value of the 200 x 200 matrix A by ten rounds of power iteration
 * with A transposed times A, and prints it times one billion, rounded.
 */
#include <math.h>
#include <stdio.h>
#define N 200
static double u[N], v[N], t[N];
/* Entry (0, 0) is 1, (0, 1) is 1/2 and (1, 0) is 1/3. */
static double A(int i, int j) { return 1.0 / (double)((i + j) * (i + j + 1) / 2 + i + 1); }
static void mulAv(const double* x, double* y)
{
    for (int i = 0; i < N; i++) {
        double s = 0.0;
        for (int j = 0; j < N; j++) s = s + A(i, j) * x[j];
        y[i] = s;
    }
}
static void mulAtv(const double* x, double* y)
{
    for (int i = 0; i < N; i++) {
        double s = 0.0;
        for (int j = 0; j < N; j++) s = s + A(j, i) * x[j];
        y[i] = s;
    }
}
/* t is a shared scratch vector between the two products. */
static void mulAtAv(const double* x, double* y) { mulAv(x, t); mulAtv(t, y); }
int main(void)
{
    for (int i = 0; i < N; i++) u[i] = 1.0;
    for (int k = 0; k < 10; k++) { mulAtAv(u, v); mulAtAv(v, u); }
    double vbv = 0.0, vv = 0.0;
    for (int i = 0; i < N; i++) { vbv = vbv + u[i] * v[i]; vv = vv + v[i] * v[i]; }
    printf("%.0f\r\n", sqrt(vbv / vv) * 1000000000.0);
    return 0;
}
