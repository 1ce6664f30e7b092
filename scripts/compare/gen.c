/* SPDX-License-Identifier: MIT */
/* Tone pairs, gaps and white noise into a mono 16-bit WAV, from a plan on standard input:
 *   T LOW_HZ HIGH_HZ MS LOW_DBFS HIGH_DBFS   a tone pair (each tone's peak in dBFS)
 *   S MS                                     silence
 * Usage: gen OUT.wav RATE SEED NOISE_RMS      (NOISE_RMS: of the white noise over the whole
 * band, full scale 1.0; 0 for none). The same plan and seed give the same bytes. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uint64_t state;

static double uniform(void)
{
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return ((state >> 11) + 0.5) / 9007199254740992.0;
}

static double gaussian(void)
{
    return sqrt(-2.0 * log(uniform())) * cos(2.0 * M_PI * uniform());
}

static void put32(FILE *f, uint32_t v)
{
    unsigned char b[4] = {v & 255, (v >> 8) & 255, (v >> 16) & 255, v >> 24};
    fwrite(b, 1, 4, f);
}

static void put16(FILE *f, unsigned v)
{
    unsigned char b[2] = {v & 255, (v >> 8) & 255};
    fwrite(b, 1, 2, f);
}

int main(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: gen OUT.wav RATE SEED NOISE_RMS < plan\n");
        return 2;
    }
    const int rate = atoi(argv[2]);
    state = strtoull(argv[3], NULL, 10) * 2654435761ULL + 1;
    const double noise = atof(argv[4]);
    FILE *out = fopen(argv[1], "wb");
    if (!out) {
        perror(argv[1]);
        return 1;
    }
    fwrite("RIFF\0\0\0\0WAVEfmt ", 1, 16, out);
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, (uint32_t)rate);
    put32(out, (uint32_t)rate * 2);
    put16(out, 2);
    put16(out, 16);
    fwrite("data\0\0\0\0", 1, 8, out);

    uint64_t frames = 0;
    char kind;
    while (scanf(" %c", &kind) == 1) {
        double low = 0, high = 0, ms = 0, lowDb = -200, highDb = -200;
        if (kind == 'T') {
            if (scanf("%lf %lf %lf %lf %lf", &low, &high, &ms, &lowDb, &highDb) != 5)
                return 2;
        } else if (kind == 'S') {
            if (scanf("%lf", &ms) != 1)
                return 2;
        } else {
            return 2;
        }
        const long n = lround(ms * rate / 1000.0);
        const long edge = lround(0.002 * rate) < n / 2 ? lround(0.002 * rate) : n / 2;
        const double a = pow(10.0, lowDb / 20.0), b = pow(10.0, highDb / 20.0);
        for (long i = 0; i < n; ++i) {
            double v = 0.0;
            if (kind == 'T') {
                const long e = i < n - 1 - i ? i : n - 1 - i;
                const double g = e >= edge ? 1.0 : 0.5 - 0.5 * cos(M_PI * (double)e / edge);
                const double t = (double)i / rate;
                v = g * (a * sin(2 * M_PI * low * t) + b * sin(2 * M_PI * high * t));
            }
            if (noise > 0.0)
                v += noise * gaussian();
            long s = lround(v * 32767.0);
            s = s > 32767 ? 32767 : s < -32768 ? -32768 : s;
            put16(out, (unsigned)(s & 0xFFFF));
        }
        frames += (uint64_t)n;
    }
    fseek(out, 4, SEEK_SET);
    put32(out, (uint32_t)(36 + frames * 2));
    fseek(out, 40, SEEK_SET);
    put32(out, (uint32_t)(frames * 2));
    return fclose(out) == 0 ? 0 : 1;
}
