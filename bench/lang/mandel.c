/*
 * Counts the points of a 120 x 60 grid, real part -2 to 0.975 and imaginary part -1 to 0.967,
 * whose Mandelbrot iteration stays bounded for 200 steps, and prints the count.
 */
#include <stdio.h>
int main(void)
{
    int inside = 0;
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 120; x++) {
            double cr = x / 40.0 - 2.0, ci = y / 30.0 - 1.0, zr = 0, zi = 0;
            int it = 0;
            while (it < 200 && zr * zr + zi * zi <= 4.0) {
                double t = zr * zr - zi * zi + cr;
                zi = 2.0 * zr * zi + ci;
                zr = t;
                it++;
            }
            if (it == 200) inside++;
        }
    printf("%d\r\n", inside);
    return 0;
}
