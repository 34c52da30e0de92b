/*
 * Thirty times, fills a 12,000-byte buffer by copying five words in turn, then counts its
 * lowercase vowels; prints the total over all thirty passes.
 */
#include <stdio.h>
#include <string.h>
#define SIZE 12000
static char buf[SIZE];
int main(void)
{
    const char *words[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon "};
    int vowels = 0;
    for (int rep = 1; rep <= 30; rep++) {
        int len = 0, w = 0;
        /* Stops once len reaches 11,990; the longest word is 8 bytes, so no copy runs past the
           end. */
        while (len < SIZE - 10) {
            size_t n = strlen(words[w]);
            memcpy(buf + len, words[w], n);
            len += (int)n;
            if (++w == 5) w = 0;
        }
        for (int i = 0; i < len; i++) {
            char k = buf[i];
            if (k == 'a' || k == 'e' || k == 'i' || k == 'o' || k == 'u') vowels++;
        }
    }
    printf("%d\r\n", vowels);
    return 0;
}
