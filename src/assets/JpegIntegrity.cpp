// SPDX-License-Identifier: GPL-3.0-or-later
#include "JpegIntegrity.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>

#include <jpeglib.h>
// After jpeglib.h: which warnings exist depends on its configuration.
#include <jerror.h>

namespace {

struct TJpegErrors {
    jpeg_error_mgr Manager; // first: libjpeg hands its address back as cinfo->err
    std::jmp_buf Exit;
    int Damage = 0;
};

TJpegErrors &ErrorsOf(j_common_ptr AInfo)
{
    return *reinterpret_cast<TJpegErrors *>(AInfo->err);
}

bool IsDamage(int ACode)
{
    switch (ACode) {
    case JWRN_JPEG_EOF:         // the file ends before the picture does
    case JWRN_HIT_MARKER:       // a scan ends early
    case JWRN_EXTRANEOUS_DATA:  // bytes where a marker belongs
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:      // restart markers out of order
    case JWRN_BOGUS_PROGRESSION:
#if JPEG_LIB_VERSION >= 70 || defined(D_ARITH_CODING_SUPPORTED)
    case JWRN_ARITH_BAD_CODE:
#endif
        return true;
    default:
        return false;
    }
}

extern "C" {
void ExitOnError(j_common_ptr AInfo)
{
    std::longjmp(ErrorsOf(AInfo).Exit, 1);
}
void CountDamage(j_common_ptr AInfo, int ALevel)
{
    // Negative levels are warnings; the others are trace output.
    if (ALevel < 0 && IsDamage(ErrorsOf(AInfo).Manager.msg_code))
        ++ErrorsOf(AInfo).Damage;
}
void Silent(j_common_ptr) {}
}

// libjpeg leaves by longjmp on a fatal error: nothing here may need destroying.
bool ReadAll(jpeg_decompress_struct &AInfo, TJpegErrors &AErrors, const QByteArray &AData)
{
    if (setjmp(AErrors.Exit))
        return false;
    jpeg_create_decompress(&AInfo);
    jpeg_mem_src(&AInfo, reinterpret_cast<const unsigned char *>(AData.constData()),
                 static_cast<unsigned long>(AData.size()));
    if (jpeg_read_header(&AInfo, TRUE) != JPEG_HEADER_OK)
        return false;
    // Every coefficient is still decoded, so all damage shows; only the pixels
    // made from them are few and rough.
    AInfo.scale_num = 1;
    AInfo.scale_denom = 8;
    AInfo.dct_method = JDCT_IFAST;
    AInfo.do_fancy_upsampling = FALSE;
    AInfo.do_block_smoothing = FALSE;
    if (!jpeg_start_decompress(&AInfo))
        return false;
    JSAMPARRAY row = (*AInfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&AInfo), JPOOL_IMAGE,
                                                AInfo.output_width * AInfo.output_components, 1);
    while (AInfo.output_scanline < AInfo.output_height)
        if (jpeg_read_scanlines(&AInfo, row, 1) != 1)
            return false;
    return jpeg_finish_decompress(&AInfo);
}

} // namespace

bool JpegDataIntact(const QByteArray &AData)
{
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof info); // destroyable even if creating it fails
    TJpegErrors errors;
    info.err = jpeg_std_error(&errors.Manager);
    errors.Manager.error_exit = ExitOnError;
    errors.Manager.emit_message = CountDamage;
    errors.Manager.output_message = Silent;
    const bool read = ReadAll(info, errors, AData);
    jpeg_destroy_decompress(&info);
    return read && errors.Damage == 0;
}
