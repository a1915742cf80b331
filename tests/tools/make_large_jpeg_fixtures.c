/* Writes the large JPEG fixtures of platform_decode_test into the folder
   given as the first argument; the build runs it, since the files are too
   large to keep in the repository:
     jpeg_442_scans_huffman.jpg   a flat grey 10000 x 10000 progressive image
                                  in 442 scans: the DC scan, then each AC
                                  coefficient alone, first at a point
                                  transform of 6 and then refined bit by bit
     jpeg_progressive_grey.jpg    a grey 10000 x 10000 image in libjpeg's
                                  default progression (6 scans, the most
                                  passes per block that script makes)
   The 442-scan file is written bit by bit: every coefficient is zero, so
   each block of the DC scan is one 1-bit code and each AC scan is a chain
   of end-of-band runs; libjpeg's encoder would take half a minute to find
   the same bytes.  The side can be given as a second argument (default
   10000).  By hand:
     cc -O2 make_large_jpeg_fixtures.c -ljpeg -o make_large_jpeg_fixtures
     ./make_large_jpeg_fixtures folder */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>

static const char* folder;

static FILE* create(const char* name) {
  char path[1024];
  FILE* f;
  snprintf(path, sizeof path, "%s/%s", folder, name);
  f = fopen(path, "wb");
  if (!f) {
    perror(path);
    exit(1);
  }
  return f;
}

/* ---- bit writer with 0xFF stuffing ---- */

static FILE* out;
static uint32_t bitBuffer;
static int bitCount;

static void putByte(unsigned v) { fputc((int)(v & 255u), out); }
static void put16(unsigned v) {
  putByte(v >> 8);
  putByte(v);
}
static void putBits(uint32_t value, int count) {
  while (count-- > 0) {
    bitBuffer = bitBuffer << 1 | ((value >> count) & 1u);
    if (++bitCount == 8) {
      putByte(bitBuffer);
      if ((bitBuffer & 255u) == 0xFF) putByte(0);
      bitBuffer = 0;
      bitCount = 0;
    }
  }
}
/* Pads the last byte with 1 bits, as the standard asks. */
static void flushBits(void) {
  while (bitCount != 0) putBits(1, 1);
}

/* A Huffman table of one symbol, coded as the single 1-bit code 0. */
static void oneSymbolTable(unsigned tableClass, unsigned symbol) {
  int i;
  put16(0xFFC4);
  put16(2 + 1 + 16 + 1);
  putByte(tableClass << 4 | 0u);
  putByte(1);
  for (i = 1; i < 16; ++i) putByte(0);
  putByte(symbol);
}

static void scanHeader(unsigned ss, unsigned se, unsigned ah, unsigned al) {
  put16(0xFFDA);
  put16(2 + 1 + 2 + 3);
  putByte(1);
  putByte(1);
  putByte(0x00); /* DC table 0, AC table 0 */
  putByte(ss);
  putByte(se);
  putByte(ah << 4 | al);
}

static void write442Scans(unsigned side) {
  const uint64_t blocks = (uint64_t)((side + 7) / 8) * ((side + 7) / 8);
  uint64_t b, left;
  int i, k, al;
  out = create("jpeg_442_scans_huffman.jpg");
  put16(0xFFD8);
  put16(0xFFDB); /* one quantisation table of ones */
  put16(2 + 65);
  putByte(0);
  for (i = 0; i < 64; ++i) putByte(1);
  put16(0xFFC2); /* progressive, Huffman coded */
  put16(2 + 6 + 3);
  putByte(8);
  put16(side);
  put16(side);
  putByte(1);
  putByte(1);
  putByte(0x11);
  putByte(0);

  /* DC: every difference is 0 (category 0), a grey of 128. */
  oneSymbolTable(0, 0x00);
  scanHeader(0, 0, 0, 0);
  for (b = 0; b < blocks; ++b) putBits(0, 1);
  flushBits();

  /* AC: the symbol 0xE0 is a run of 16384 + (14 extra bits) empty blocks,
     up to 32767; refinement scans read the same runs, there being no
     coefficient to correct. */
  oneSymbolTable(1, 0xE0);
  for (k = 1; k < 64; ++k) {
    for (al = 6; al >= 0; --al) {
      scanHeader((unsigned)k, (unsigned)k, al == 6 ? 0u : (unsigned)al + 1u, (unsigned)al);
      for (left = blocks; left > 0;) {
        /* the last run keeps at least 16384 blocks when more than that remain */
        uint64_t run = left > 32767 ? 32767 : left;
        if (left > 32767 && left - run < 16384) run = left - 16384;
        if (run < 16384) {
          fprintf(stderr, "image too small for runs of 16384 blocks\n");
          exit(1);
        }
        putBits(0, 1);
        putBits((uint32_t)(run - 16384), 14);
        left -= run;
      }
      flushBits();
    }
  }
  put16(0xFFD9);
  fclose(out);
}

static void writeDefaultProgression(unsigned side) {
  struct jpeg_compress_struct c;
  struct jpeg_error_mgr err;
  JSAMPLE* row = malloc(side);
  JSAMPROW rp = row;
  unsigned x, y;
  FILE* f = create("jpeg_progressive_grey.jpg");
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = side;
  c.image_height = side;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  /* A gentle gradient, so that the AC scans code something. */
  for (y = 0; y < side; ++y) {
    for (x = 0; x < side; ++x) row[x] = (JSAMPLE)((x / 64u + y / 64u) & 255u);
    jpeg_write_scanlines(&c, &rp, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  fclose(f);
  free(row);
}

int main(int argc, char** argv) {
  unsigned side = 10000;
  if (argc != 2 && argc != 3) {
    fprintf(stderr, "usage: %s folder [side]\n", argv[0]);
    return 2;
  }
  folder = argv[1];
  if (argc == 3) side = (unsigned)strtoul(argv[2], NULL, 10);
  write442Scans(side);
  writeDefaultProgression(side);
  return 0;
}
