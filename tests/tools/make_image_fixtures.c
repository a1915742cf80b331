/* Writes the image fixtures of platform_decode_test into the folder given as
   the only argument.  Build and run by hand when a fixture changes:
     cc -O1 make_image_fixtures.c -lpng -ljpeg -o make_image_fixtures
     ./make_image_fixtures ../data/images
   The colours are the ones platform_decode_test expects: keep both in step.
   (The 442-scan file of 100 million pixels takes half a minute.) */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <png.h>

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

static void writeBytes(const char* name, const uint8_t* data, size_t size) {
  FILE* f = create(name);
  fwrite(data, 1, size, f);
  fclose(f);
}

/* The 5 x 3 pattern that most fixtures show. */
static unsigned patR(int x, int y) {
  (void)y;
  return 20u + 50u * (unsigned)x;
}
static unsigned patG(int x, int y) {
  (void)x;
  return 30u + 100u * (unsigned)y;
}
static unsigned patB(int x, int y) { return (unsigned)(200 - 40 * x + 10 * y); }
static unsigned patA(int x, int y) { return 10u + 15u * (unsigned)(y * 5 + x); }

/* The run-length content: the pattern, with grey (90, 90, 90) at the four
   corners and over the whole middle row, so that runs cross rows. */
static int rleGrey(int x, int y) { return y == 1 || ((x == 0 || x == 4) && y != 1); }

/* ---- PNG ---- */

static void writePng(const char* name, int w, int h, int colorType, int depth, int interlace,
                     const png_color* palette, int paletteSize, const png_byte* trns, int trnsCount,
                     const png_color_16* trnsColour, png_bytep* rows) {
  FILE* f = create(name);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, (png_uint_32)w, (png_uint_32)h, depth, colorType,
               interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (palette) png_set_PLTE(png, info, palette, paletteSize);
  if (trns || trnsColour) png_set_tRNS(png, info, trns, trnsCount, trnsColour);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  fclose(f);
}

static void pngFixtures(void) {
  static png_byte buf[16][9 * 8];
  png_bytep rows[16];
  png_color palette[15];
  png_byte trns[3] = {0, 128, 200};
  png_color_16 key;
  int x, y, i;
  for (i = 0; i < 16; ++i) rows[i] = buf[i];

  for (y = 0; y < 3; ++y)
    for (x = 0; x < 5; ++x) {
      buf[y][3 * x] = (png_byte)patR(x, y);
      buf[y][3 * x + 1] = (png_byte)patG(x, y);
      buf[y][3 * x + 2] = (png_byte)patB(x, y);
    }
  writePng("png_rgb8.png", 5, 3, PNG_COLOR_TYPE_RGB, 8, 0, NULL, 0, NULL, 0, NULL, rows);
  memset(&key, 0, sizeof key);
  key.red = (png_uint_16)patR(2, 1);
  key.green = (png_uint_16)patG(2, 1);
  key.blue = (png_uint_16)patB(2, 1);
  writePng("png_rgb8_trns.png", 5, 3, PNG_COLOR_TYPE_RGB, 8, 0, NULL, 0, NULL, 0, &key, rows);

  /* 16 bits: the high byte is the pattern, the low byte its complement, so
     that keeping the high byte and rounding give different results. */
  for (y = 0; y < 3; ++y)
    for (x = 0; x < 5; ++x) {
      unsigned v[4];
      int c;
      v[0] = patR(x, y);
      v[1] = patG(x, y);
      v[2] = patB(x, y);
      v[3] = patA(x, y);
      for (c = 0; c < 4; ++c) {
        buf[y][8 * x + 2 * c] = (png_byte)v[c];
        buf[y][8 * x + 2 * c + 1] = (png_byte)(255u - v[c]);
      }
    }
  writePng("png_rgba16.png", 5, 3, PNG_COLOR_TYPE_RGBA, 16, 0, NULL, 0, NULL, 0, NULL, rows);

  for (y = 0; y < 3; ++y)
    for (x = 0; x < 5; ++x) {
      palette[y * 5 + x].red = (png_byte)patR(x, y);
      palette[y * 5 + x].green = (png_byte)patG(x, y);
      palette[y * 5 + x].blue = (png_byte)patB(x, y);
      buf[y][x] = (png_byte)(y * 5 + x);
    }
  writePng("png_palette_trns.png", 5, 3, PNG_COLOR_TYPE_PALETTE, 8, 0, palette, 15, trns, 3, NULL,
           rows);

  for (y = 0; y < 3; ++y)
    for (x = 0; x < 5; ++x) {
      buf[y][2 * x] = (png_byte)(10 + 16 * (y * 5 + x));
      buf[y][2 * x + 1] = (png_byte)(250 - 16 * (y * 5 + x));
    }
  writePng("png_gray_alpha.png", 5, 3, PNG_COLOR_TYPE_GRAY_ALPHA, 8, 0, NULL, 0, NULL, 0, NULL,
           rows);

  /* 2-bit grey, 5 pixels a row: levels (x + y) % 4 packed four to a byte. */
  for (y = 0; y < 3; ++y) {
    memset(buf[y], 0, 2);
    for (x = 0; x < 5; ++x) buf[y][x / 4] |= (png_byte)(((x + y) % 4) << (6 - 2 * (x % 4)));
  }
  writePng("png_gray2.png", 5, 3, PNG_COLOR_TYPE_GRAY, 2, 0, NULL, 0, NULL, 0, NULL, rows);

  for (y = 0; y < 9; ++y)
    for (x = 0; x < 9; ++x) {
      buf[y][3 * x] = (png_byte)(25 * x);
      buf[y][3 * x + 1] = (png_byte)(25 * y);
      buf[y][3 * x + 2] = (png_byte)(3 * x * y);
    }
  writePng("png_interlaced.png", 9, 9, PNG_COLOR_TYPE_RGB, 8, 1, NULL, 0, NULL, 0, NULL, rows);
}

/* ---- JPEG ---- */

/* Two flat 8 x 8 blocks side by side, colours a (left) and b (right). */
static void writeJpeg(const char* name, J_COLOR_SPACE in, J_COLOR_SPACE stored, int adobe,
                      int progressive, int subsample, const unsigned* a, const unsigned* b,
                      int comps) {
  struct jpeg_compress_struct c;
  struct jpeg_error_mgr err;
  JSAMPLE row[16 * 4];
  JSAMPROW rp = row;
  FILE* f = create(name);
  int x, k;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = 16;
  c.image_height = 8;
  c.input_components = comps;
  c.in_color_space = in;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, stored);
  jpeg_set_quality(&c, 100, TRUE);
  if (!subsample)
    for (k = 0; k < c.num_components; ++k)
      c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
  if (!adobe) c.write_Adobe_marker = FALSE;
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  for (x = 0; x < 16; ++x)
    for (k = 0; k < comps; ++k) row[x * comps + k] = (JSAMPLE)(x < 8 ? a[k] : b[k]);
  while (c.next_scanline < 8) jpeg_write_scanlines(&c, &rp, 1);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  fclose(f);
}

/* The scan script of a grey image that takes many scans: the DC scan, then
   every AC coefficient alone, first at a point transform of firstAl and
   then refined bit by bit.  scans holds 1 + 63 * (firstAl + 1) entries;
   returns their number. */
static int bitByBitScans(jpeg_scan_info* scans, int firstAl) {
  int n = 0, k, al;
  scans[n].comps_in_scan = 1;
  scans[n].component_index[0] = 0;
  scans[n].Ss = 0;
  scans[n].Se = 0;
  scans[n].Ah = 0;
  scans[n].Al = 0;
  ++n;
  for (k = 1; k < 64; ++k)
    for (al = firstAl; al >= 0; --al) {
      scans[n].comps_in_scan = 1;
      scans[n].component_index[0] = 0;
      scans[n].Ss = k;
      scans[n].Se = k;
      scans[n].Ah = al == firstAl ? 0 : al + 1;
      scans[n].Al = al;
      ++n;
    }
  return n;
}

/* A grey 8 x 8 image in 694 scans: the DC scan, then every AC coefficient
   alone, first at a point transform of 10 and then refined bit by bit. */
static void writeManyScans(void) {
  static jpeg_scan_info scans[1 + 63 * 11];
  struct jpeg_compress_struct c;
  struct jpeg_error_mgr err;
  JSAMPLE row[8];
  JSAMPROW rp = row;
  FILE* f = create("jpeg_many_scans.jpg");
  const int n = bitByBitScans(scans, 10);
  int x;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = 8;
  c.image_height = 8;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  c.scan_info = scans;
  c.num_scans = n;
  jpeg_start_compress(&c, TRUE);
  for (x = 0; x < 8; ++x) row[x] = (JSAMPLE)(16 * x);
  while (c.next_scanline < 8) jpeg_write_scanlines(&c, &rp, 1);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  fclose(f);
}

/* A flat grey 10000 x 10000 image in 442 arithmetic-coded scans: the DC
   scan, then each AC coefficient alone, first at a point transform of 6
   and then refined bit by bit.  Arithmetic coding spends almost nothing on
   an empty block, so the file is 8 KB while decoding it passes over the
   1.5 million blocks 442 times.  (Its Huffman-coded twin is too large to
   keep; make_large_jpeg_fixtures.c writes it at build time.) */
static void writeManyScansArith(void) {
  static jpeg_scan_info scans[1 + 63 * 7];
  static JSAMPLE row[10000];
  struct jpeg_compress_struct c;
  struct jpeg_error_mgr err;
  JSAMPROW rp = row;
  FILE* f = create("jpeg_442_scans_arith.jpg");
  const int n = bitByBitScans(scans, 6);
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = 10000;
  c.image_height = 10000;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  c.arith_code = TRUE;
  c.scan_info = scans;
  c.num_scans = n;
  jpeg_start_compress(&c, TRUE);
  memset(row, 128, sizeof row);
  while (c.next_scanline < 10000) jpeg_write_scanlines(&c, &rp, 1);
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  fclose(f);
}

static void jpegFixtures(void) {
  const unsigned rgbA[3] = {200, 40, 60}, rgbB[3] = {30, 120, 220};
  const unsigned greyA[1] = {60}, greyB[1] = {190};
  const unsigned flat[3] = {140, 90, 40};
  /* Stored CMYK values: Adobe's are inverted ink, the plain ones are ink.
     Both pairs show (255, 128, 0) on the left and (32, 128, 128) on the right. */
  const unsigned adobeA[4] = {255, 128, 0, 255}, adobeB[4] = {64, 255, 255, 128};
  const unsigned plainA[4] = {0, 127, 255, 0}, plainB[4] = {191, 0, 0, 127};
  writeJpeg("jpeg_rgb.jpg", JCS_RGB, JCS_YCbCr, 0, 0, 0, rgbA, rgbB, 3);
  writeJpeg("jpeg_gray.jpg", JCS_GRAYSCALE, JCS_GRAYSCALE, 0, 0, 0, greyA, greyB, 1);
  writeJpeg("jpeg_progressive_420.jpg", JCS_RGB, JCS_YCbCr, 0, 1, 1, flat, flat, 3);
  writeJpeg("jpeg_cmyk_adobe.jpg", JCS_CMYK, JCS_CMYK, 1, 0, 0, adobeA, adobeB, 4);
  writeJpeg("jpeg_ycck_adobe.jpg", JCS_CMYK, JCS_YCCK, 1, 0, 0, adobeA, adobeB, 4);
  writeJpeg("jpeg_cmyk_plain.jpg", JCS_CMYK, JCS_CMYK, 0, 0, 0, plainA, plainB, 4);
  writeManyScans();
  writeManyScansArith();
}

/* ---- BMP ---- */

static uint8_t out[4096];
static size_t len;

static void put8(unsigned v) { out[len++] = (uint8_t)v; }
static void put16(unsigned v) {
  put8(v & 255u);
  put8(v >> 8);
}
static void put32(uint32_t v) {
  put16(v & 0xFFFFu);
  put16(v >> 16);
}

/* File header and a 40-, 108- or 124-byte info header; the caller appends
   masks, palette and pixels, and bmpFinish patches the offsets. */
static size_t pixelOffsetAt;
static void bmpStart(unsigned headerSize, int w, int h, unsigned bpp, unsigned compression,
                     unsigned colorsUsed) {
  len = 0;
  put8('B');
  put8('M');
  put32(0); /* file size, patched */
  put32(0);
  pixelOffsetAt = len;
  put32(0); /* pixel offset, patched */
  put32(headerSize);
  put32((uint32_t)w);
  put32((uint32_t)h);
  put16(1);
  put16(bpp);
  put32(compression);
  put32(0);
  put32(2835);
  put32(2835);
  put32(colorsUsed);
  put32(0);
}
static void bmpPixelsStart(void) {
  out[pixelOffsetAt] = (uint8_t)len;
  out[pixelOffsetAt + 1] = (uint8_t)(len >> 8);
}
static void bmpFinish(const char* name) {
  out[2] = (uint8_t)len;
  out[3] = (uint8_t)(len >> 8);
  writeBytes(name, out, len);
}
static void patternPalette(void) {
  int x, y;
  for (y = 0; y < 3; ++y)
    for (x = 0; x < 5; ++x) {
      put8(patB(x, y));
      put8(patG(x, y));
      put8(patR(x, y));
      put8(0);
    }
}
static void pad4(size_t rowStart) {
  while ((len - rowStart) % 4) put8(0);
}

static void bmpFixtures(void) {
  int x, y, fy;
  size_t r;

  /* 1 bit, 11 x 3, two colours, (x + y) odd is the second. */
  bmpStart(40, 11, 3, 1, 0, 2);
  put32(0x000A141Eu); /* (10, 20, 30) as B, G, R, 0 */
  put32(0x00F0E6DCu); /* (240, 230, 220) */
  bmpPixelsStart();
  for (fy = 0; fy < 3; ++fy) {
    unsigned bits = 0;
    y = 2 - fy;
    for (x = 0; x < 11; ++x) bits |= (unsigned)((x + y) & 1) << (15 - x);
    r = len;
    put8(bits >> 8);
    put8(bits & 255u);
    pad4(r);
  }
  bmpFinish("bmp1.bmp");

  /* 4 and 8 bits with the pattern as a 15-colour palette. */
  bmpStart(40, 5, 3, 4, 0, 15);
  patternPalette();
  bmpPixelsStart();
  for (fy = 0; fy < 3; ++fy) {
    y = 2 - fy;
    r = len;
    for (x = 0; x < 5; x += 2) put8((unsigned)((y * 5 + x) << 4 | (x + 1 < 5 ? y * 5 + x + 1 : 0)));
    pad4(r);
  }
  bmpFinish("bmp4.bmp");

  for (int topDown = 0; topDown < 2; ++topDown) {
    bmpStart(40, 5, topDown ? -3 : 3, 8, 0, 15);
    patternPalette();
    bmpPixelsStart();
    for (fy = 0; fy < 3; ++fy) {
      y = topDown ? fy : 2 - fy;
      r = len;
      for (x = 0; x < 5; ++x) put8((unsigned)(y * 5 + x));
      pad4(r);
    }
    bmpFinish(topDown ? "bmp8_topdown.bmp" : "bmp8.bmp");
  }

  /* 8 bits, 2 x 1, a palette of 2 colours and a pixel that indexes past it. */
  bmpStart(40, 2, 1, 8, 0, 2);
  put32(0x00112233u);
  put32(0x00445566u);
  bmpPixelsStart();
  put8(1);
  put8(200);
  put8(0);
  put8(0);
  bmpFinish("bmp8_bad_index.bmp");

  /* 16 bits: 5-5-5 without fields, 5-6-5 with fields after the header. */
  for (int fields = 0; fields < 2; ++fields) {
    bmpStart(40, 5, 3, 16, fields ? 3 : 0, 0);
    if (fields) {
      put32(0xF800);
      put32(0x07E0);
      put32(0x001F);
    }
    bmpPixelsStart();
    for (fy = 0; fy < 3; ++fy) {
      y = 2 - fy;
      r = len;
      for (x = 0; x < 5; ++x) {
        unsigned v = fields ? (patR(x, y) >> 3) << 11 | (patG(x, y) >> 2) << 5 | patB(x, y) >> 3
                            : (patR(x, y) >> 3) << 10 | (patG(x, y) >> 3) << 5 | patB(x, y) >> 3;
        put16(v);
      }
      pad4(r);
    }
    bmpFinish(fields ? "bmp16_565.bmp" : "bmp16_555.bmp");
  }

  /* 24 bits (rows padded from 15 to 16 bytes) and 32 bits without fields,
     whose fourth byte is not alpha. */
  for (int bpp = 24; bpp <= 32; bpp += 8) {
    bmpStart(40, 5, 3, (unsigned)bpp, 0, 0);
    bmpPixelsStart();
    for (fy = 0; fy < 3; ++fy) {
      y = 2 - fy;
      r = len;
      for (x = 0; x < 5; ++x) {
        put8(patB(x, y));
        put8(patG(x, y));
        put8(patR(x, y));
        if (bpp == 32) put8(0x12);
      }
      pad4(r);
    }
    bmpFinish(bpp == 24 ? "bmp24.bmp" : "bmp32.bmp");
  }

  /* 32 bits, version-5 header with an alpha mask, top-down. */
  bmpStart(124, 5, -3, 32, 3, 0);
  put32(0x00FF0000u);
  put32(0x0000FF00u);
  put32(0x000000FFu);
  put32(0xFF000000u);
  while (len < 14 + 124) put8(0);
  bmpPixelsStart();
  for (y = 0; y < 3; ++y)
    for (x = 0; x < 5; ++x)
      put32(patA(x, y) << 24 | patR(x, y) << 16 | patG(x, y) << 8 | patB(x, y));
  bmpFinish("bmp32_v5_alpha.bmp");

  /* RLE8, 5 x 3: image row 2 a run and literal pixels, row 1 a move right
     and a run, row 0 a run, then the end of the bitmap. */
  {
    static const uint8_t rle8[] = {0x02, 0x05, 0x00, 0x03, 0x07, 0x08, 0x09, 0x00,
                                   0x00, 0x00, 0x00, 0x02, 0x02, 0x00, 0x03, 0x0A,
                                   0x00, 0x00, 0x05, 0x01, 0x00, 0x01};
    bmpStart(40, 5, 3, 8, 1, 15);
    patternPalette();
    bmpPixelsStart();
    memcpy(out + len, rle8, sizeof rle8);
    len += sizeof rle8;
    bmpFinish("bmp_rle8.bmp");
  }
  /* RLE4, 5 x 2: bottom row a run of 1, 2, 1, 2, 1; top row literal 3 to 7. */
  {
    static const uint8_t rle4[] = {0x05, 0x12, 0x00, 0x00, 0x00, 0x05,
                                   0x34, 0x56, 0x70, 0x00, 0x00, 0x01};
    bmpStart(40, 5, 2, 4, 2, 15);
    patternPalette();
    bmpPixelsStart();
    memcpy(out + len, rle4, sizeof rle4);
    len += sizeof rle4;
    bmpFinish("bmp_rle4.bmp");
  }

  /* OS/2 1.x core header, 24 bits. */
  len = 0;
  put8('B');
  put8('M');
  put32(0);
  put32(0);
  put32(26);
  put32(12);
  put16(5);
  put16(3);
  put16(1);
  put16(24);
  for (fy = 0; fy < 3; ++fy) {
    y = 2 - fy;
    r = len;
    for (x = 0; x < 5; ++x) {
      put8(patB(x, y));
      put8(patG(x, y));
      put8(patR(x, y));
    }
    pad4(r);
  }
  bmpFinish("bmp_os2.bmp");
}

/* ---- TGA ---- */

static void tgaHeader(unsigned idLength, unsigned mapType, unsigned type, unsigned mapFirst,
                      unsigned mapLength, unsigned mapDepth, int w, int h, unsigned depth,
                      unsigned descriptor) {
  len = 0;
  put8(idLength);
  put8(mapType);
  put8(type);
  put16(mapFirst);
  put16(mapLength);
  put8(mapDepth);
  put16(0);
  put16(0);
  put16((unsigned)w);
  put16((unsigned)h);
  put8(depth);
  put8(descriptor);
  while (idLength--) put8('i');
}

/* File order of the pixels for a descriptor's origin bits. */
static int fileX(int n, unsigned desc) { return (desc & 0x10) ? 4 - n % 5 : n % 5; }
static int fileY(int n, unsigned desc) { return (desc & 0x20) ? n / 5 : 2 - n / 5; }

/* Run-length packets over 15 pixel values of size bytes each, in file order:
   equal neighbours form run packets, the rest raw packets. */
static void rleEncode(uint8_t values[][4], int count, unsigned size) {
  int n = 0;
  while (n < count) {
    int run = 1;
    while (n + run < count && memcmp(values[n], values[n + run], size) == 0) ++run;
    if (run > 1) {
      put8(0x80u | (unsigned)(run - 1));
      memcpy(out + len, values[n], size);
      len += size;
      n += run;
    } else {
      int raw = 1;
      while (n + raw < count &&
             (n + raw + 1 >= count || memcmp(values[n + raw], values[n + raw + 1], size) != 0))
        ++raw;
      put8((unsigned)(raw - 1));
      for (int i = 0; i < raw; ++i) {
        memcpy(out + len, values[n + i], size);
        len += size;
      }
      n += raw;
    }
  }
}

static void tgaFixtures(void) {
  uint8_t values[15][4];
  int n, x, y;

  /* Type 1: 8-bit indices from 2 into a 24-bit map of the pattern. */
  tgaHeader(3, 1, 1, 2, 15, 24, 5, 3, 8, 0x00);
  for (y = 0; y < 3; ++y)
    for (x = 0; x < 5; ++x) {
      put8(patB(x, y));
      put8(patG(x, y));
      put8(patR(x, y));
    }
  for (n = 0; n < 15; ++n) put8((unsigned)(2 + fileY(n, 0) * 5 + fileX(n, 0)));
  writeBytes("tga1_cmap.tga", out, len);

  /* Type 2 in 24 bits from the bottom left, 32 bits with alpha from the top
     left, 16 bits from the bottom right. */
  tgaHeader(0, 0, 2, 0, 0, 0, 5, 3, 24, 0x00);
  for (n = 0; n < 15; ++n) {
    x = fileX(n, 0x00);
    y = fileY(n, 0x00);
    put8(patB(x, y));
    put8(patG(x, y));
    put8(patR(x, y));
  }
  writeBytes("tga2_24_bottom_left.tga", out, len);
  tgaHeader(0, 0, 2, 0, 0, 0, 5, 3, 32, 0x28);
  for (n = 0; n < 15; ++n) {
    x = fileX(n, 0x28);
    y = fileY(n, 0x28);
    put8(patB(x, y));
    put8(patG(x, y));
    put8(patR(x, y));
    put8(patA(x, y));
  }
  writeBytes("tga2_32_top_left.tga", out, len);
  tgaHeader(0, 0, 2, 0, 0, 0, 5, 3, 16, 0x10);
  for (n = 0; n < 15; ++n) {
    x = fileX(n, 0x10);
    y = fileY(n, 0x10);
    put16((patR(x, y) >> 3) << 10 | (patG(x, y) >> 3) << 5 | patB(x, y) >> 3);
  }
  writeBytes("tga2_16_bottom_right.tga", out, len);

  /* Type 3: grey (the pattern's red) from the top right. */
  tgaHeader(0, 0, 3, 0, 0, 0, 5, 3, 8, 0x30);
  for (n = 0; n < 15; ++n) put8(patR(fileX(n, 0x30), fileY(n, 0x30)));
  writeBytes("tga3_grey_top_right.tga", out, len);

  /* Type 10: the run-length content in 24 bits from the bottom left. */
  tgaHeader(0, 0, 10, 0, 0, 0, 5, 3, 24, 0x00);
  for (n = 0; n < 15; ++n) {
    x = fileX(n, 0x00);
    y = fileY(n, 0x00);
    values[n][0] = (uint8_t)(rleGrey(x, y) ? 90 : patB(x, y));
    values[n][1] = (uint8_t)(rleGrey(x, y) ? 90 : patG(x, y));
    values[n][2] = (uint8_t)(rleGrey(x, y) ? 90 : patR(x, y));
  }
  rleEncode(values, 15, 3);
  writeBytes("tga10_rle_bottom_left.tga", out, len);

  /* Type 9: the run-length content as indices into the pattern's map plus
     grey at 15; pixel (2, 0) indexes past the map. */
  tgaHeader(0, 1, 9, 0, 16, 24, 5, 3, 8, 0x20);
  for (y = 0; y < 3; ++y)
    for (x = 0; x < 5; ++x) {
      put8(patB(x, y));
      put8(patG(x, y));
      put8(patR(x, y));
    }
  put8(90);
  put8(90);
  put8(90);
  for (n = 0; n < 15; ++n) {
    x = fileX(n, 0x20);
    y = fileY(n, 0x20);
    values[n][0] = (uint8_t)(x == 2 && y == 0 ? 100 : rleGrey(x, y) ? 15 : y * 5 + x);
  }
  rleEncode(values, 15, 1);
  writeBytes("tga9_rle_cmap_top_left.tga", out, len);

  /* Type 11: the run-length content's red as grey from the top left. */
  tgaHeader(0, 0, 11, 0, 0, 0, 5, 3, 8, 0x20);
  for (n = 0; n < 15; ++n) {
    x = fileX(n, 0x20);
    y = fileY(n, 0x20);
    values[n][0] = (uint8_t)(rleGrey(x, y) ? 90 : patR(x, y));
  }
  rleEncode(values, 15, 1);
  writeBytes("tga11_rle_grey_top_left.tga", out, len);
}

int main(int argc, char** argv) {
  /* A 1 x 1 GIF, which must not load. */
  static const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a', 1,   0,    1,    0, 0x80, 0,
                                0,   0,   0,   0,   255, 255, 255, ',',  0,    0, 0,    0,
                                1,   0,   1,   0,   0,   2,   2,   0x44, 0x01, 0, ';'};
  if (argc != 2) {
    fprintf(stderr, "usage: %s folder\n", argv[0]);
    return 2;
  }
  folder = argv[1];
  pngFixtures();
  jpegFixtures();
  bmpFixtures();
  tgaFixtures();
  writeBytes("gif_1x1.gif", gif, sizeof gif);
  return 0;
}
