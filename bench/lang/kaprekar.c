/* Kaprekar numbers below 200,000, found with reals (see kaprekar.tov). */
#include <math.h>
#include <stdio.h>
int main(void)
{
    int count = 0, sum = 0;
    for (int n = 1; n <= 199999; n++) {
        double s = (double)n * (double)n, p = 10.0;
        int found = 0;
        /* Splits n squared at each power of ten p: for n = 45, s = 2025 and p = 100 give lo = 25
           and hi = 20, whose sum is 45. */
        do {
            double lo = fmod(s, p);
            double hi = (s - lo) / p;
            if (lo > 0.0 && (int)lrint(hi + lo) == n)
                found = 1;
            p = p * 10.0;
        } while (!found && !(p > s * 10.0));
        if (found) {
            count++;
            sum += n;
        }
    }
    printf("%d %d\r\n", count, sum);
    return 0;
}
