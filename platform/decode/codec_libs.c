/* PNG and JPEG decoding through libpng and libjpeg-turbo.  See codec_libs.h
   for why this is a C file: the libraries' error exits longjmp back into
   the run functions below, and nothing here needs unwinding.  The state
   that survives a longjmp lives in a context owned by the caller of the run
   function, never in locals of the function that calls setjmp. */
#include "codec_libs.h"

#include <setjmp.h>
#include <stdio.h>
#include <string.h>

/* jerror.h needs the types of jpeglib.h, so their order is kept. */
/* clang-format off */
#include <jpeglib.h>
#include <jerror.h>
/* clang-format on */
#include <png.h>

static void setMessage(QvCodecReport* report, const char* text) {
  if (report->message[0] == '\0') {
    snprintf(report->message, sizeof report->message, "%s", text);
  }
}

static int tooLarge(const QvCodecLimits* limits, uint32_t width, uint32_t height) {
  return width > limits->max_side || height > limits->max_side ||
         (uint64_t)width * (uint64_t)height > limits->max_pixels;
}

/* Deflate codes a match of 258 bytes in 2 bits at best, so no PNG's image
   data inflates to more than 1032 times its compressed size; the whole file
   stands in for the compressed size.  Each row inflates to a filter byte
   and at least width x bits per pixel / 8 bytes (an interlaced image only
   to more: every image row has a row in some pass, each with its own filter
   byte). */
enum { DEFLATE_MAX_RATIO = 1032 };

static int pngTooShort(uint32_t width, uint32_t height, int bitsPerPixel, size_t fileSize) {
  const uint64_t inflated =
      (uint64_t)height + (uint64_t)width * height * (uint64_t)bitsPerPixel / 8u;
  return inflated > (uint64_t)fileSize * DEFLATE_MAX_RATIO;
}

static uint32_t packArgb(unsigned a, unsigned r, unsigned g, unsigned b) {
  return (uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}

/* ---- PNG ---------------------------------------------------------------- */

/* Ancillary chunks (text, profiles) are capped so that a file cannot make
   libpng hold or inflate much beyond its pixels. */
enum { PNG_CHUNK_CACHE_MAX = 256 };
#define PNG_CHUNK_MALLOC_MAX ((png_alloc_size_t)8 * 1024 * 1024)

typedef struct PngContext {
  png_structp png;
  png_infop info;
  const uint8_t* data;
  size_t size;
  size_t pos;
  int code;
  QvCodecReport* report;
} PngContext;

static void pngError(png_structp png, png_const_charp text) {
  PngContext* c = (PngContext*)png_get_error_ptr(png);
  if (c->code == QV_CODEC_OK) {
    /* png_set_user_limits reports an oversized header as an error. */
    c->code = strstr(text, "exceeds user limit") != NULL ? QV_CODEC_TOO_LARGE : QV_CODEC_CORRUPT;
    setMessage(c->report, text);
  }
  png_longjmp(png, 1);
}

/* Warnings change no pixel and are not shown, except that a size over the
   user limits is announced by a warning before the error that stops. */
static void pngWarning(png_structp png, png_const_charp text) {
  PngContext* c = (PngContext*)png_get_error_ptr(png);
  if (c->code == QV_CODEC_OK && strstr(text, "exceeds user limit") != NULL) {
    c->code = QV_CODEC_TOO_LARGE;
  }
}

static void pngRead(png_structp png, png_bytep out, size_t count) {
  PngContext* c = (PngContext*)png_get_io_ptr(png);
  if (count > c->size - c->pos) {
    c->code = QV_CODEC_TRUNCATED;
    png_error(png, "truncated");
  }
  memcpy(out, c->data + c->pos, count);
  c->pos += count;
}

static int pngRun(PngContext* c, const QvCodecLimits* limits, QvPixelSink* sink) {
  png_uint_32 width, height, y;
  int colorType, bitDepth, passes, pass;
  uint32_t* pixels;
  size_t i, count;

  if (setjmp(png_jmpbuf(c->png))) {
    return c->code != QV_CODEC_OK ? c->code : QV_CODEC_CORRUPT;
  }
  png_set_user_limits(c->png, limits->max_side, limits->max_side);
  png_set_chunk_cache_max(c->png, PNG_CHUNK_CACHE_MAX);
  png_set_chunk_malloc_max(c->png, PNG_CHUNK_MALLOC_MAX);
  png_set_read_fn(c->png, c, pngRead);
  png_read_info(c->png, c->info);

  width = png_get_image_width(c->png, c->info);
  height = png_get_image_height(c->png, c->info);
  c->report->width = width;
  c->report->height = height;
  if (tooLarge(limits, width, height)) return QV_CODEC_TOO_LARGE;

  colorType = png_get_color_type(c->png, c->info);
  bitDepth = png_get_bit_depth(c->png, c->info);
  /* A header can claim 100 million pixels in a file of 40 bytes; allocating
     and clearing them would take seconds before the missing data shows. */
  if (pngTooShort(width, height, bitDepth * png_get_channels(c->png, c->info), c->size)) {
    return QV_CODEC_TOO_SHORT;
  }
  /* Palette to RGB, grey below 8 bits to 8, tRNS to an alpha channel; 16-bit
     samples keep their high byte; no gamma conversion. */
  png_set_expand(c->png);
  if (bitDepth == 16) png_set_strip_16(c->png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(c->png);
  }
  png_set_add_alpha(c->png, 0xFF, PNG_FILLER_AFTER); /* only where there is no alpha */
  passes = png_set_interlace_handling(c->png);
  png_read_update_info(c->png, c->info);
  if (png_get_channels(c->png, c->info) != 4 || png_get_bit_depth(c->png, c->info) != 8 ||
      png_get_rowbytes(c->png, c->info) != (size_t)width * 4) {
    setMessage(c->report, "unexpected PNG layout");
    return QV_CODEC_CORRUPT;
  }

  pixels = sink->allocate(sink->context, width, height);
  if (pixels == NULL) return QV_CODEC_NO_MEMORY;
  /* Each row is read as R, G, B, A bytes into its own place in the pixel
     grid (4 bytes a pixel either way), and the passes of an interlaced file
     combine there. */
  for (pass = 0; pass < passes; ++pass) {
    for (y = 0; y < height; ++y) {
      png_read_row(c->png, (png_bytep)(pixels + (size_t)y * width), NULL);
    }
  }
  count = (size_t)width * height;
  for (i = 0; i < count; ++i) {
    const unsigned char* p = (const unsigned char*)(pixels + i);
    pixels[i] = packArgb(p[3], p[0], p[1], p[2]);
  }
  return QV_CODEC_OK;
}

int qvDecodePng(const uint8_t* data, size_t size, const QvCodecLimits* limits, QvPixelSink* sink,
                QvCodecReport* report) {
  PngContext c;
  int code;
  memset(&c, 0, sizeof c);
  memset(report, 0, sizeof *report);
  c.data = data;
  c.size = size;
  c.report = report;
  c.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &c, pngError, pngWarning);
  if (c.png == NULL) return QV_CODEC_NO_MEMORY;
  c.info = png_create_info_struct(c.png);
  if (c.info == NULL) {
    png_destroy_read_struct(&c.png, NULL, NULL);
    return QV_CODEC_NO_MEMORY;
  }
  code = pngRun(&c, limits, sink);
  png_destroy_read_struct(&c.png, &c.info, NULL);
  return code;
}

/* ---- JPEG --------------------------------------------------------------- */

typedef struct JpegContext {
  struct jpeg_decompress_struct cinfo;
  struct jpeg_error_mgr err;
  struct jpeg_progress_mgr progress;
  jmp_buf jump;
  int created;
  int code;
  int maxScans;
  int countedScan;      /* the last scan whose blocks are in blocksCoded */
  uint64_t blocksCoded; /* the blocks of the scans met so far */
  uint64_t blockBudget; /* the most blocks that all scans may code */
  QvCodecReport* report;
} JpegContext;

static void jpegFail(j_common_ptr cinfo, int code) {
  JpegContext* c = (JpegContext*)cinfo->client_data;
  char text[JMSG_LENGTH_MAX];
  if (c->code == QV_CODEC_OK) {
    c->code = code;
    if (code == QV_CODEC_CORRUPT) {
      (*cinfo->err->format_message)(cinfo, text);
      setMessage(c->report, text);
    }
  }
  longjmp(c->jump, 1);
}

static void jpegErrorExit(j_common_ptr cinfo) {
  switch (cinfo->err->msg_code) {
    case JERR_NO_BACKING_STORE: /* the memory limit was reached */
      jpegFail(cinfo, QV_CODEC_TOO_LARGE);
      break;
    case JERR_OUT_OF_MEMORY:
      jpegFail(cinfo, QV_CODEC_NO_MEMORY);
      break;
    case JERR_INPUT_EMPTY:
    case JERR_INPUT_EOF:
      jpegFail(cinfo, QV_CODEC_TRUNCATED);
      break;
    default:
      jpegFail(cinfo, QV_CODEC_CORRUPT);
  }
}

/* libjpeg patches over damaged or missing data with a warning and carries
   on; such pixels are invented, so those warnings refuse the file.  Other
   warnings (extra bytes between markers, unknown JFIF revision, a bad ICC
   marker) leave the pixels intact and pass. */
static void jpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return; /* trace messages */
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
      jpegFail(cinfo, QV_CODEC_TRUNCATED);
      break;
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_TOO_MUCH_DATA:
      jpegFail(cinfo, QV_CODEC_CORRUPT);
      break;
    default:
      break;
  }
}

static uint64_t componentBlocks(const jpeg_component_info* comp) {
  return (uint64_t)comp->width_in_blocks * comp->height_in_blocks;
}

/* The blocks of every component of the frame. */
static uint64_t imageBlocks(const struct jpeg_decompress_struct* cinfo) {
  uint64_t blocks = 0;
  int i;
  for (i = 0; i < cinfo->num_components; ++i) blocks += componentBlocks(&cinfo->comp_info[i]);
  return blocks;
}

/* The blocks of the scan whose header libjpeg has read last. */
static uint64_t scanBlocks(const struct jpeg_decompress_struct* cinfo) {
  uint64_t blocks = 0;
  int i;
  for (i = 0; i < cinfo->comps_in_scan; ++i) blocks += componentBlocks(cinfo->cur_comp_info[i]);
  return blocks;
}

/* Each scan of a progressive file makes libjpeg run over the blocks of its
   components in the coefficient buffer, however little the scan codes: a
   flat 10000 x 10000 image in 442 scans of one coefficient bit each takes
   half a minute in a file of 8 KB.  So both the scans and the blocks they
   pass over are limited.  libjpeg calls this before each row of blocks it
   decodes and once a scan's header is read, before any of its data, so a
   scan over the limit is refused before its work is done.  The check of
   the whole file before decoding (jpegScanWork) refuses nearly every such
   file at once; this one holds whatever libjpeg actually meets. */
static void jpegProgress(j_common_ptr cinfo) {
  JpegContext* c = (JpegContext*)cinfo->client_data;
  if (!cinfo->is_decompressor) return;
  if (c->cinfo.input_scan_number > c->maxScans) jpegFail(cinfo, QV_CODEC_TOO_MANY_SCANS);
  if (c->cinfo.input_scan_number != c->countedScan) {
    c->countedScan = c->cinfo.input_scan_number;
    c->blocksCoded += scanBlocks(&c->cinfo);
    if (c->blocksCoded > c->blockBudget) jpegFail(cinfo, QV_CODEC_TOO_MUCH_SCAN_WORK);
  }
}

static unsigned be16(const uint8_t* p) { return (unsigned)p[0] << 8 | p[1]; }

/* The scans and their blocks from the markers of the whole file, read
   before libjpeg decodes anything, against the same limits as jpegProgress:
   a file of too many scans is refused before the coefficients of its image
   are even allocated.  Marker segments are skipped by their length, and
   coded data by looking for the next marker (0xFF followed by neither a
   stuffed 0 nor a restart marker); reading stops at the end of the image
   or of the data.  A scan naming a component that the frame lacks counts
   no blocks here: libjpeg refuses the file when it reaches it. */
static int jpegScanWork(const struct jpeg_decompress_struct* cinfo, const uint8_t* data,
                        size_t size, int maxScans, uint64_t blockBudget) {
  size_t pos = 2; /* after SOI */
  uint64_t blocks = 0;
  int scans = 0;
  while (pos + 1 < size) {
    unsigned marker, length;
    if (data[pos] != 0xFF || data[pos + 1] == 0xFF) {
      ++pos; /* coded data, or fill bytes before a marker */
      continue;
    }
    marker = data[pos + 1];
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
      pos += 2; /* a stuffed byte, TEM, a restart marker or SOI: no length */
      continue;
    }
    if (marker == 0xD9 || pos + 4 > size) break;
    length = be16(data + pos + 2);
    if (length < 2) break;
    if (marker == 0xDA && pos + 5 <= size) {
      unsigned n = data[pos + 4], i;
      int ci;
      for (i = 0; i < n && pos + 5 + 2 * i < size; ++i) {
        for (ci = 0; ci < cinfo->num_components; ++ci) {
          if (cinfo->comp_info[ci].component_id == data[pos + 5 + 2 * i]) {
            blocks += componentBlocks(&cinfo->comp_info[ci]);
            break;
          }
        }
      }
      if (++scans > maxScans) return QV_CODEC_TOO_MANY_SCANS;
      if (blocks > blockBudget) return QV_CODEC_TOO_MUCH_SCAN_WORK;
    }
    pos += 2 + (size_t)length;
  }
  return QV_CODEC_OK;
}

/* Whether the file is too short for the first scan, which jpeg_read_header
   has read the header of.  With Huffman coding every code is at least one
   bit, and every block of a scan that holds the DC coefficients (a
   sequential scan, or the first scan of a progressive file) takes at least
   one code, so the file needs an eighth of a byte per block.  Arithmetic
   coding has no such floor: its coder may spend far less than a bit on a
   block, and trailing zero bytes of its data may be left out, so a flat
   image can be almost empty; no bound from the file size holds there.  A
   progressive file that opens with an AC scan is refused as libjpeg would
   refuse it later, but before the coefficients of the whole image are
   allocated. */
static int jpegTooShort(struct jpeg_decompress_struct* cinfo, size_t size, QvCodecReport* report) {
  if (cinfo->progressive_mode && cinfo->Ss != 0) {
    setMessage(report, "progressive JPEG whose first scan is no DC scan");
    return QV_CODEC_CORRUPT;
  }
  if (cinfo->arith_code) return QV_CODEC_OK;
  return scanBlocks(cinfo) > (uint64_t)size * 8u ? QV_CODEC_TOO_SHORT : QV_CODEC_OK;
}

static unsigned mulDiv255(unsigned a, unsigned b) { return (a * b + 127u) / 255u; }

static int jpegRun(JpegContext* c, const uint8_t* data, size_t size, const QvCodecLimits* limits,
                   QvPixelSink* sink) {
  struct jpeg_decompress_struct* cinfo = &c->cinfo;
  JSAMPARRAY row;
  uint32_t* pixels;
  uint32_t width, height, x;
  int inverted, code;

  if (setjmp(c->jump)) {
    return c->code != QV_CODEC_OK ? c->code : QV_CODEC_CORRUPT;
  }
  cinfo->err = jpeg_std_error(&c->err);
  c->err.error_exit = jpegErrorExit;
  c->err.emit_message = jpegEmitMessage;
  cinfo->client_data = c; /* kept by jpeg_create_decompress */
  c->created = 1;         /* destroying a half-created object is safe */
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = limits->jpeg_max_memory;
  c->progress.progress_monitor = jpegProgress;
  cinfo->progress = &c->progress;
  jpeg_mem_src(cinfo, data, (unsigned long)size);

  if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) {
    setMessage(c->report, "no image in JPEG data");
    return QV_CODEC_CORRUPT;
  }
  c->report->width = cinfo->image_width;
  c->report->height = cinfo->image_height;
  if (tooLarge(limits, cinfo->image_width, cinfo->image_height)) return QV_CODEC_TOO_LARGE;
  code = jpegTooShort(cinfo, size, c->report);
  if (code != QV_CODEC_OK) return code;
  c->blockBudget = imageBlocks(cinfo) * (uint64_t)limits->jpeg_max_block_passes;
  code = jpegScanWork(cinfo, data, size, c->maxScans, c->blockBudget);
  if (code != QV_CODEC_OK) return code;

  switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
      cinfo->out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      cinfo->out_color_space = JCS_RGB;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo->out_color_space = JCS_CMYK;
      break;
    default:
      return QV_CODEC_UNSUPPORTED;
  }
  cinfo->dct_method = JDCT_ISLOW;
  cinfo->do_fancy_upsampling = TRUE;
  jpeg_start_decompress(cinfo);

  width = cinfo->output_width;
  height = cinfo->output_height;
  if (width != cinfo->image_width || height != cinfo->image_height) {
    setMessage(c->report, "unexpected JPEG output size");
    return QV_CODEC_CORRUPT;
  }
  row = (*cinfo->mem->alloc_sarray)((j_common_ptr)cinfo, JPOOL_IMAGE,
                                    width * (JDIMENSION)cinfo->output_components, 1);
  pixels = sink->allocate(sink->context, width, height);
  if (pixels == NULL) return QV_CODEC_NO_MEMORY;
  /* Adobe's CMYK (and the YCCK built on it) stores inverted ink values;
     without an Adobe marker the values are plain ink. */
  inverted = cinfo->saw_Adobe_marker;

  while (cinfo->output_scanline < height) {
    uint32_t* out = pixels + (size_t)cinfo->output_scanline * width;
    const JSAMPLE* s = row[0];
    if (jpeg_read_scanlines(cinfo, row, 1) != 1) {
      setMessage(c->report, "JPEG scanline missing");
      return QV_CODEC_CORRUPT;
    }
    switch (cinfo->out_color_space) {
      case JCS_GRAYSCALE:
        for (x = 0; x < width; ++x) out[x] = packArgb(255, s[x], s[x], s[x]);
        break;
      case JCS_RGB:
        for (x = 0; x < width; ++x, s += 3) out[x] = packArgb(255, s[0], s[1], s[2]);
        break;
      default: /* CMYK */
        for (x = 0; x < width; ++x, s += 4) {
          unsigned cc = s[0], m = s[1], yy = s[2], k = s[3];
          if (!inverted) {
            cc = 255u - cc;
            m = 255u - m;
            yy = 255u - yy;
            k = 255u - k;
          }
          out[x] = packArgb(255, mulDiv255(cc, k), mulDiv255(m, k), mulDiv255(yy, k));
        }
        break;
    }
  }
  /* Every scanline is in; whatever follows the last one is not read. */
  return QV_CODEC_OK;
}

int qvDecodeJpeg(const uint8_t* data, size_t size, const QvCodecLimits* limits, QvPixelSink* sink,
                 QvCodecReport* report) {
  JpegContext c;
  int code;
  memset(&c, 0, sizeof c);
  memset(report, 0, sizeof *report);
  c.report = report;
  c.maxScans = limits->jpeg_max_scans;
  code = jpegRun(&c, data, size, limits, sink);
  if (c.created) jpeg_destroy_decompress(&c.cinfo);
  return code;
}
