/*
 * Renders the plug-in editor's picture to a PNG file. writeEditorPng builds an effect instance and
 * hands it to a PluginHost. It applies text settings through the parameter lookup, then opens the
 * GuiEditor in a HostWindow, idles it, forces a redraw and passes the frame's ARGB buffer to
 * writePng. writePng turns each 32-bit pixel into three 8-bit RGB bytes, dropping the top byte,
 * and writes the image one row at a time through libpng at the highest compression level. The exit
 * code is 0 only when the panel opened and the file was written.
 */
#include "editor_png.h"

#if BRUME_HAVE_PNG
#include <png.h>
#endif

#include <cstdio>
#include <memory>
#include <vector>

#include "editor/gui_editor.h"
#include "gui/frame.h"
#include "host_window.h"
#include "parameter_lookup.h"
#include "plugin/tolvar_brume.h"
#include "plugin_host.h"

namespace {

#if BRUME_HAVE_PNG
bool writePng(const std::string& path, const uint32_t* argb, int width, int height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng jumps back to this setjmp when a later png_* call fails. Allocation failure and write
    // errors therefore share one cleanup path, which frees the structs, closes the file and
    // answers false.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    // One row buffer of width × 3 bytes is reused for every row, so memory does not grow with the
    // image height.
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p =
                argb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            // Each byte cast keeps the low 8 bits of the shift. For example p = 0xFF336699 gives R
            // 0x33, G 0x66, B 0x99, and the top byte is never read.
            row[3 * static_cast<size_t>(x)] = static_cast<png_byte>(p >> 16);
            row[3 * static_cast<size_t>(x) + 1] = static_cast<png_byte>(p >> 8);
            row[3 * static_cast<size_t>(x) + 2] = static_cast<png_byte>(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The fclose result counts because buffered bytes reach the file only when it closes. A full
    // disk shows up here as false.
    return std::fclose(file) == 0;
}
#else
// Builds without libpng (the Windows cross builds) write no picture.
bool writePng(const std::string&, const uint32_t*, int, int) {
    std::fprintf(stderr, "brume-render: this build has no PNG support\n");
    return false;
}
#endif

} // namespace

int writeEditorPng(const std::string& path,
                   const std::vector<std::pair<std::string, std::string>>& settings) {
    // The instance is built with no host callback. attach then gives its AEffect to the host.
    AudioEffect* plugin = createEffectInstance(nullptr);
    // The host owns the instance from here on (it closes it when it goes) and sets the parameters
    // through the dispatcher, as a render does.
    brume_host::PluginHost host;
    std::string error;
    if (!plugin || !host.attach(plugin->getAeffect(), &error)) {
        // A failed attach leaves the instance unowned, so it is deleted here. Deleting a null
        // plugin does nothing.
        delete plugin;
        std::fprintf(stderr, "brume-render: cannot build the plug-in %s\n", error.c_str());
        return 1;
    }
    // Settings are applied in the given order, so a later value for the same ID wins. The first
    // failure ends with exit code 1.
    for (const auto& [id, value] : settings)
        if (!brume_host::setParameterByText(host, id, value, &error)) {
            std::fprintf(stderr, "brume-render: %s\n", error.c_str());
            return 1;
        }
    // The cast relies on the instance's editor being a GuiEditor, whose size constants also size
    // the window.
    auto* editor = static_cast<GuiEditor*>(plugin->getEditor());
    HostWindow window(GuiEditor::kWidth, GuiEditor::kHeight, "Tolvar Brume");
    // The window's parent may be null when there is no display. The result of open is kept and
    // checked only after the editor is closed.
    const bool opened = editor->open(window.parent());
    CFrame* frame = editor->getFrame();
    bool written = false;
    // With no frame nothing is drawn, written stays false and the exit code is 1.
    if (frame) {
        // The idles and a full redraw run before the buffer is read, so the picture is drawn after
        // the settings took effect.
        for (int i = 0; i < 3; ++i) editor->idle();
        frame->redraw();
        written = writePng(path, frame->getBuffer(), frame->getBufferWidth(), frame->getBufferHeight());
    }
    // The editor is closed on every path that reached open, whether or not the picture was
    // written.
    editor->close();
    // A panel that failed to open is reported, but a picture is still written when a frame exists.
    // The final answer is 1 either way.
    if (!opened) std::fprintf(stderr, "brume-render: the editor shows no panel (skin files missing?)\n");
    if (!written) {
        std::fprintf(stderr, "brume-render: cannot write %s\n", path.c_str());
        return 1;
    }
    return opened ? 0 : 1;
}
