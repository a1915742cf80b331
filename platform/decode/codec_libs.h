/* The calls into libpng and libjpeg.  Both libraries report errors by
   longjmp, so every call into them stays in codec_libs.c, which is C and
   holds no object with a destructor; the C++ side sees only these functions
   and their result codes. */
#ifndef QV_DECODE_CODEC_LIBS_H
#define QV_DECODE_CODEC_LIBS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum QvCodecResult {
  QV_CODEC_OK = 0,
  QV_CODEC_TRUNCATED, /* the data ends before the image does */
  QV_CODEC_CORRUPT,   /* malformed data; message says what the library saw */
  QV_CODEC_TOO_LARGE, /* over the caps, refused before the pixels are allocated */
  QV_CODEC_TOO_SHORT, /* fewer bytes than the header's pixels need at the coding's
                         best compression; refused before the pixels are allocated */
  QV_CODEC_TOO_MANY_SCANS,
  QV_CODEC_TOO_MUCH_SCAN_WORK, /* the scans pass over the image's blocks more often than
                                  the limit allows */
  QV_CODEC_UNSUPPORTED,        /* a valid file of a kind that is not decoded */
  QV_CODEC_NO_MEMORY
};

typedef struct QvCodecLimits {
  uint32_t max_side;    /* pixels, each of width and height */
  uint64_t max_pixels;  /* width * height */
  long jpeg_max_memory; /* bytes, libjpeg's working memory */
  int jpeg_max_scans;   /* scans of a progressive JPEG */
  /* The blocks that all scans together code, as a multiple of the blocks of
     the image (every component's): the passes over the coefficient buffer
     that decoding takes. */
  int jpeg_max_block_passes;
} QvCodecLimits;

/* Where the decoded pixels go.  allocate is called once, after the header has
   passed the caps, and returns width * height 32-bit values (row by row,
   top row first) or NULL when there is no memory.  It must not throw. */
typedef struct QvPixelSink {
  void* context;
  uint32_t* (*allocate)(void* context, uint32_t width, uint32_t height);
} QvPixelSink;

typedef struct QvCodecReport {
  uint32_t width;
  uint32_t height;
  char message[200]; /* library message for QV_CODEC_CORRUPT, else empty */
} QvCodecReport;

/* Each writes alpha << 24 | red << 16 | green << 8 | blue per pixel, alpha
   255 where the file has none.  On failure the sink's pixels (if any were
   allocated) hold no meaning. */
int qvDecodePng(const uint8_t* data, size_t size, const QvCodecLimits* limits, QvPixelSink* sink,
                QvCodecReport* report);
int qvDecodeJpeg(const uint8_t* data, size_t size, const QvCodecLimits* limits, QvPixelSink* sink,
                 QvCodecReport* report);

#ifdef __cplusplus
}
#endif

#endif
