#include "platform/win32/png_icon.h"

#include <shlwapi.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel::platform::win32 {
namespace {

void check(HRESULT result, const char* what) {
  if (FAILED(result)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
    throw std::runtime_error(std::string("cannot make the icon: ") + what + " failed (" + code + ")");
  }
}

/** The pixels as 32-bit BGRA with straight alpha, top row first, `size` pixels square. */
std::vector<std::uint8_t> decode(std::span<const std::uint8_t> png, int size) {
  if (png.empty() || png.size() > std::numeric_limits<UINT>::max())
    throw std::runtime_error("cannot make the icon: no PNG bytes");
  ComPtr<IWICImagingFactory> factory;
  check(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                           reinterpret_cast<void**>(factory.put())),
        "creating the imaging factory");
  // The stream keeps its own copy of the bytes.
  ComPtr<IStream> stream;
  *stream.put() = ::SHCreateMemStream(png.data(), static_cast<UINT>(png.size()));
  if (!stream) throw std::runtime_error("cannot make the icon: out of memory");
  ComPtr<IWICBitmapDecoder> decoder;
  check(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.put()),
        "decoding the PNG");
  ComPtr<IWICBitmapFrameDecode> frame;
  check(decoder->GetFrame(0, frame.put()), "reading the PNG's image");
  ComPtr<IWICFormatConverter> converter;
  check(factory->CreateFormatConverter(converter.put()), "creating a format converter");
  check(converter->Initialize(frame.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                              WICBitmapPaletteTypeCustom),
        "converting the PNG to BGRA");
  ComPtr<IWICBitmapScaler> scaler;
  check(factory->CreateBitmapScaler(scaler.put()), "creating a scaler");
  check(scaler->Initialize(converter.get(), static_cast<UINT>(size), static_cast<UINT>(size),
                           WICBitmapInterpolationModeFant),
        "scaling the PNG");
  const UINT stride = static_cast<UINT>(size) * 4;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * static_cast<UINT>(size));
  check(scaler->CopyPixels(nullptr, stride, static_cast<UINT>(pixels.size()), pixels.data()), "reading the pixels");
  return pixels;
}

}  // namespace

IconHandle icon_from_png(std::span<const std::uint8_t> png, int size) {
  if (size <= 0 || size > 1024) throw std::runtime_error("cannot make the icon: bad size " + std::to_string(size));
  const auto pixels = decode(png, size);

  // A top-down 32-bit DIB with an alpha channel: the icon's colours and transparency in one.
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = size;
  header.bV5Height = -size;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  GdiObject color(
      ::CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!color || !bits) throw std::runtime_error("cannot make the icon: no bitmap");
  std::copy(pixels.begin(), pixels.end(), static_cast<std::uint8_t*>(bits));
  // The mask is unused where the colour bitmap has alpha, but an icon needs one.
  const std::vector<std::uint8_t> mask_bits(static_cast<std::size_t>((size + 15) / 16 * 2) * size, 0);
  GdiObject mask(::CreateBitmap(size, size, 1, 1, mask_bits.data()));
  if (!mask) throw std::runtime_error("cannot make the icon: no mask bitmap");

  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = static_cast<HBITMAP>(color.get());
  info.hbmMask = static_cast<HBITMAP>(mask.get());
  IconHandle icon(::CreateIconIndirect(&info));  // copies both bitmaps
  if (!icon) throw std::runtime_error("cannot make the icon: CreateIconIndirect failed");
  return icon;
}

}  // namespace vantrel::platform::win32
