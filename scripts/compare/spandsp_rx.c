/* SPDX-License-Identifier: MIT */
/* spandsp's DTMF receiver as a black box: 8 kHz mono 16-bit raw samples on standard input,
 * each digit it reports on a line of its own. */
#include <spandsp.h>
#include <stdio.h>

static void digits(void *user, const char *text, int length)
{
    (void)user;
    for (int i = 0; i < length; ++i)
        printf("%c\n", text[i]);
}

int main(void)
{
    dtmf_rx_state_t *rx = dtmf_rx_init(NULL, digits, NULL);
    if (!rx)
        return 1;
    int16_t block[160];
    size_t n;
    while ((n = fread(block, sizeof block[0], 160, stdin)) > 0)
        dtmf_rx(rx, block, (int)n);
    return 0;
}
