/* Plotting pixels (see pixels.tov): a 640 x 480 byte buffer written through a
   function the compiler may not inline, ten times in each of two colour ranges. */
#include <stdio.h>
#include <string.h>
enum { W = 640, H = 480 };
static unsigned char screen[W * H];
__attribute__((noinline)) static void point(int x, int y, int c)
{
    if (x >= 0 && x < W && y >= 0 && y < H)
        screen[y * W + x] = (unsigned char)c;
}
int main(void)
{
    int sum = 0;
    for (int mode = 0; mode <= 1; mode++) {
        int mask = mode == 0 ? 0x0F : 0x3F;
        memset(screen, 0, sizeof screen);
        for (int frame = 1; frame <= 10; frame++)
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++)
                    point(x, y, ((x + y + frame) & mask) | mode << 6);
        for (int x = 0; x < W; x++)
            sum += screen[240 * W + x];
    }
    printf("%d\r\n", sum);
    return 0;
}
