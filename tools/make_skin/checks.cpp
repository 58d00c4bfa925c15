// The checks that fail the build when the panel would be cut off, answer clicks for the wrong
// control, leave a control without a caption, or show a text that cannot be read.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <set>

#include "core/parameter.h"
#include "core/parameter_registry.h"
#include "editor/controls.h"
#include "editor/gui_editor.h"
#include "editor/menus.h"
#include "gui/kit_font.h"
#include "make_skin.h"

namespace skin {

using Kind = GuiEditor::ControlKind;

namespace {

// The relative luminance of a colour.
double luminance(uint32_t c) {
    // Each 0–255 channel is scaled to 0–1 and linearised: values up to 0.03928 are divided by
    // 12.92, larger ones pass through the 2.4 power curve. The three channels are then weighted,
    // so white gives 1.0 and black 0.0.
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(redOf(c)) + 0.7152 * channel(greenOf(c)) + 0.0722 * channel(blueOf(c));
}

// The result does not depend on argument order and runs from 1 (equal luminance) to 21 (black
// against white: 1.05 / 0.05).
double ratio(double la, double lb) {
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

double contrast(uint32_t a, uint32_t b) {
    return ratio(luminance(a), luminance(b));
}

// Unlike contrast(), this measures a text as drawn, with antialiased edges blended into the fill.
// It averages the luminance of every pixel whose coverage is at least half, then compares that
// mean with the fill.
double strokeContrast(const std::string& text, const GlyphSet& glyphs, uint32_t fill) {
    // Drawn on a transparent image, each pixel keeps the glyph's coverage as its alpha.
    const int width = measureText(text.c_str(), glyphs) + 2;
    int height = 1;
    for (const Glyph& g : glyphs) height = std::max(height, g.image.height());
    PixelImage image(width, height);
    image.drawText(0, 0, text.c_str(), glyphs, false);
    double sum = 0.0;
    int strokes = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t p = image.at(x, y);
            const int a = alphaOf(p);
            // Pixels under half coverage are skipped, so faint edge pixels do not pull the average
            // toward the fill.
            if (a < 128) continue;
            // This is an integer alpha blend: at a = 255 the ink stands alone, and at a = 128 the
            // result is about halfway between ink and fill.
            auto over = [a](int ink, int under) { return (ink * a + under * (255 - a)) / 255; };
            sum += luminance(makeArgb(255, over(redOf(p), redOf(fill)), over(greenOf(p), greenOf(fill)),
                                      over(blueOf(p), blueOf(fill))));
            ++strokes;
        }
    // With no stroke pixel at all (an empty text, or only faint pixels), it returns 21, the
    // highest ratio, so such a text never fails a contrast check.
    return strokes ? ratio(sum / strokes, luminance(fill)) : 21.0;
}

namespace {

// The checker holds the panel and its pictures for all the check passes. The constructor indexes
// the tree once, and each public pass then only reports faults. Faults accumulate, so every pass
// runs even after an earlier one fails.
class Checker {
public:
    Checker(const ParameterRegistry& registry, const Fonts& fonts, const Panel& panel,
            const Pictures& pictures, std::vector<std::string>* faults)
        : registry_(registry), fonts_(fonts), panel_(panel), pictures_(pictures), faults_(faults) {
        const SkinNode& root = *panel.root;
        // holderOf_ maps every node to the container it is shown in, with top-level nodes mapped
        // to the root. parentOf_ records only nodes that own a container, which is what within()
        // climbs. items_ keeps the shown parameters and the viewed elements in visit order.
        visit(root, nullptr, [&](const SkinNode& n, const SkinNode* holder) {
            holder = holder ? holder : &root;
            holderOf_[&n] = holder;
            if (n.ownsContainer && &n != &root) parentOf_[&n] = holder;
            if (shownParameter(n, registry) || hasView(n)) items_.push_back(&n);
        });
    }

    bool ok() const { return ok_; }

    // Text longer than the 511-character buffer is cut by vsnprintf. The fault goes either to the
    // caller's list or to stderr, and in both cases it makes ok() false for the rest of the run.
    void fault(const char* format, ...) {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        if (faults_)
            faults_->push_back(text);
        else
            std::fprintf(stderr, "make_skin: error: %s\n", text);
        ok_ = false;
    }

    // The name falls back from a parameter's ID to a layout node's name to "the panel", so every
    // fault message names something.
    std::string nameOf(const SkinNode& n) const {
        if (const Parameter* p = shownParameter(n, registry_)) return p->id();
        const LayoutNode* ln = n.layoutNode(registry_);
        return ln ? ln->name : "the panel";
    }

    // Every control and view inside the panel and inside the page that holds it; the factory makes
    // of each the control its declaration asks for; no two click rectangles shown together overlap.
    void places() {
        // Each click rectangle must lie within both the whole panel and its holder's bounds. Edges
        // may touch, since inside() is inclusive.
        const CRect panel(0, 0, kPanelWidth, kPanelHeight);
        for (const SkinNode* n : items_) {
            const CRect r = clickRect(*n, registry_);
            const CRect& h = holderOf_.at(n)->bounds;
            if (!inside(r, panel) || !inside(r, h))
                fault("%s (%d, %d, %d, %d) lies outside the %d x %d panel or its page (%d, %d, %d, %d)",
                      nameOf(*n).c_str(), r.left, r.top, r.right, r.bottom, kPanelWidth, kPanelHeight, h.left,
                      h.top, h.right, h.bottom);
            if (const Parameter* p = shownParameter(*n, registry_)) {
                // The declared size is clamped to at least 1 × 1. A control whose placed size
                // makes controlKind choose a different kind than its declared size would be built
                // as the wrong control.
                const CRect declared(0, 0, std::max(1, p->width), std::max(1, p->height));
                if (GuiEditor::controlKind(*p, n->bounds) != GuiEditor::controlKind(*p, declared))
                    fault("%s becomes another kind of control at %d x %d", p->id(), n->bounds.width(),
                          n->bounds.height());
            }
        }
        // Each pair is tested once. Items in unrelated containers are never shown together, so
        // their overlap is allowed.
        for (size_t a = 0; a < items_.size(); ++a)
            for (size_t b = a + 1; b < items_.size(); ++b) {
                if (!related(holderOf_.at(items_[a]), holderOf_.at(items_[b]))) continue;
                if (clickRect(*items_[a], registry_).rectOverlap(clickRect(*items_[b], registry_)))
                    fault("%s and %s lie on each other (with their click rectangles)",
                          nameOf(*items_[a]).c_str(), nameOf(*items_[b]).c_str());
            }
    }

    // Every control named by a caption (a tab bar by its tabs) that lies clear of everything shown
    // with it, inside its page and frame, and reads at 4.5:1 on what lies under it.
    void captions() {
        // Tab bars are exempt because their tabs name them. Other views are exempt unless
        // isControlView lists them.
        std::set<const SkinNode*> named;
        for (const Caption& c : panel_.captions) named.insert(c.names.begin(), c.names.end());
        for (const SkinNode* n : items_) {
            const Parameter* p = shownParameter(*n, registry_);
            if (p && GuiEditor::controlKind(*p, n->bounds) == Kind::kTabs) continue;
            if (!p && !isControlView(*n)) continue; // displays show, they are not set
            if (!named.count(n)) fault("%s has no caption", nameOf(*n).c_str());
        }
        // A frame's caption area excludes its one-pixel border on three sides and the title strip
        // at the top, whose height is the title font plus 2.
        const int titleHeight = fonts_.title.height() + 2;
        for (size_t i = 0; i < panel_.captions.size(); ++i) {
            const Caption& c = panel_.captions[i];
            const CRect& r = c.rect;
            if (!inside(r, c.holder->bounds))
                fault("the caption %s (%d, %d, %d, %d) lies outside its page %s (%d, %d, %d, %d)",
                      c.text.c_str(), r.left, r.top, r.right, r.bottom, nameOf(*c.holder).c_str(),
                      c.holder->bounds.left, c.holder->bounds.top, c.holder->bounds.right,
                      c.holder->bounds.bottom);
            // The caption's frames are those that hold the first named control and belong to a
            // container shown with the caption. This reads names.front(), so each caption must
            // name at least one node.
            const CRect named0 = c.names.front()->bounds;
            for (const Frame& f : panel_.frames) {
                if (!inside(named0, f.rect) || !related(ownerOf(f), c.holder)) continue;
                if (!inside(r, CRect(f.rect.left + 1, f.rect.top + titleHeight, f.rect.right - 1,
                                     f.rect.bottom - 1)))
                    fault("the caption %s lies outside its frame %s", c.text.c_str(), f.title.c_str());
            }
            for (const SkinNode* n : items_)
                if (related(holderOf_.at(n), c.holder) && clickRect(*n, registry_).rectOverlap(r))
                    fault("the caption %s lies on %s", c.text.c_str(), nameOf(*n).c_str());
            for (size_t j = i + 1; j < panel_.captions.size(); ++j) {
                const Caption& d = panel_.captions[j];
                // The other caption is grown by extend(1, 0) before the test, so two captions need
                // a gap between them, not just an absence of overlap.
                if (related(d.holder, c.holder) && CRect(d.rect).extend(1, 0).rectOverlap(r))
                    fault("the captions %s (%d, %d) and %s (%d, %d) lie on each other in %s / %s",
                          c.text.c_str(), r.left, r.top, d.text.c_str(), d.rect.left, d.rect.top,
                          nameOf(*c.holder).c_str(), nameOf(*d.holder).c_str());
            }
            for (const Frame& f : panel_.frames)
                if (CRect(f.rect.left, f.rect.top, f.rect.right, f.rect.top + titleHeight).rectOverlap(r) &&
                    related(ownerOf(f), c.holder))
                    fault("the caption %s lies on the title of %s", c.text.c_str(), f.title.c_str());
            // Pictures are per holder, so the caption's panel coordinates are shifted by the
            // holder's origin before sampling.
            legible(c.text, fonts_.caption.colour, picture(c.holder),
                    CRect(r).offset(-c.holder->bounds.left, -c.holder->bounds.top));
            if (!fonts_.caption.fits(c.text)) fault("the caption %s rises out of its box", c.text.c_str());
        }
    }

    // Frames inside their pages, clear of each other; titles and tabs.
    void titlesAndTabs() {
        // Frames are compared only when their owners are related. Frames on two pages that never
        // show together may overlap.
        for (size_t i = 0; i < panel_.frames.size(); ++i) {
            const Frame& f = panel_.frames[i];
            if (!inside(f.rect, ownerOf(f)->bounds))
                fault("the frame %s is cut off by its page", f.title.c_str());
            for (size_t j = i + 1; j < panel_.frames.size(); ++j)
                if (related(ownerOf(f), ownerOf(panel_.frames[j])) &&
                    f.rect.rectOverlap(panel_.frames[j].rect))
                    fault("the frames %s and %s lie on each other", f.title.c_str(),
                          panel_.frames[j].title.c_str());
        }
        for (const Frame& f : panel_.frames) {
            const PixelImage& image = picture(ownerOf(f));
            const SkinNode* owner = ownerOf(f);
            // The title is drawn 4 px in and 2 px down from the frame's corner. The box is moved
            // into the owner picture's coordinates.
            const CRect box = CRect::fromSize(f.rect.left + 4, f.rect.top + 2, fonts_.title.width(f.title),
                                              fonts_.title.height())
                                  .offset(-owner->bounds.left, -owner->bounds.top);
            // The frame's fill is sampled at one pixel just inside its lower-left corner, clear of
            // the title strip.
            const uint32_t fill =
                image.at(f.rect.left + 1 - owner->bounds.left, f.rect.bottom - 2 - owner->bounds.top);
            if (contrast(fonts_.title.colour, fill) < kTextContrast)
                fault("the title %s reads at %.2f:1", f.title.c_str(), contrast(fonts_.title.colour, fill));
            // The title must end at least 2 px before the frame's right edge in picture
            // coordinates, and it must fit the font's height.
            if (box.right > f.rect.right - owner->bounds.left - 2 || !fonts_.title.fits(f.title))
                fault("the title %s is cut off", f.title.c_str());
        }
        // The tab colours are fixed, so each is checked once against its own face, not against the
        // picture.
        for (const auto& [text, fill] :
             {std::pair<const Typeface*, uint32_t>{&fonts_.tabText, kTabFill},
              std::pair<const Typeface*, uint32_t>{&fonts_.tabSelected, kTabSelectedFill}})
            if (contrast(text->colour, fill) < kTextContrast)
                fault("a tab's name reads at %.2f:1", contrast(text->colour, fill));
        visit(*panel_.root, nullptr, [&](const SkinNode& n, const SkinNode*) {
            const Parameter* p = shownParameter(n, registry_);
            if (!p || GuiEditor::controlKind(*p, n.bounds) != Kind::kTabs) return;
            const int count = static_cast<int>(menuTexts(*p).size());
            // Tabs share the width after a 2 px gap between each pair. For 200 px and 4 tabs, (200
            // − 6) / 4 = 48, and a name may be at most 44 px wide. max(1, count) avoids dividing
            // by zero when there are no menu texts.
            const int w = (n.bounds.width() - 2 * (count - 1)) / std::max(1, count);
            for (const std::string& text : menuTexts(*p))
                if (fonts_.tabText.width(text) > w - 4 || !fonts_.tabText.fits(text))
                    fault("the tab %s of %s is cut off", text.c_str(), p->id());
        });
    }

    // The texts the controls draw on the skin's fields at run time.
    void fields() {
        // inkRows gives the rows the medium font actually inks. Each field needs one row above
        // them.
        const int rows = inkRows(fonts_.medium.glyphs);
        for (const SkinNode* n : items_) {
            const SkinNode* holder = holderOf_.at(n);
            const CRect local = CRect(n->bounds).offset(-holder->bounds.left, -holder->bounds.top);
            const Parameter* p = shownParameter(*n, registry_);
            if (!p) continue;
            const Kind kind = GuiEditor::controlKind(*p, n->bounds);
            if (kind == Kind::kMenu) {
                const int room = TinyMenu::textRoom(*p, n->bounds.width());
                for (const std::string& text : menuTexts(*p))
                    if (measureText(text.c_str(), fonts_.medium.glyphs) > room)
                        fault("%s: \"%s\" is cut by its field or its step zones", p->id(), text.c_str());
                if (1 + rows > n->bounds.height())
                    fault("%s: its text is cut by the field's height", p->id());
                // darkText parameters draw in opaque black rather than the medium font's colour,
                // and contrast is checked for that ink.
                const uint32_t ink = p->darkText ? 0xFF000000u : fonts_.medium.colour;
                // The contrast box starts 1 px inside the field and is as wide as the text room,
                // so only pixels the text can cover are sampled.
                legible(p->id(), ink, picture(holder),
                        CRect(local.left + 1, local.top + 1, local.left + 1 + std::max(1, room),
                              local.bottom - 1));
            } else if (kind == Kind::kPermutation) {
                for (int k = 0; k < p->optionCount(); ++k) {
                    // Options without a text are skipped. The others are measured as the control
                    // draws them, with strokeContrast, on every slot colour.
                    const char* text = p->optionText(k);
                    if (!text) continue;
                    // The names as the control draws them, on each of the slots' colours.
                    for (uint32_t fill : PermutationControl::kSlotColours)
                        if (const double c = strokeContrast(text, fonts_.medium.glyphs, fill);
                            c < kTextContrast)
                            fault("%s: \"%s\" reads at %.2f:1 on %08x", p->id(), text, c, fill);
                    // The text starts at kTextX inside its slot and must end by kSlotFill.
                    if (PermutationControl::kTextX + measureText(text, fonts_.medium.glyphs) >
                        PermutationControl::kSlotFill)
                        fault("%s: \"%s\" is cut by its slot", p->id(), text);
                }
                if (PermutationControl::kTextY + rows > n->bounds.height())
                    fault("%s: its names are cut by its height", p->id());
            }
        }
        // The version label, drawn centred in its box.
        visit(*panel_.root, nullptr, [&](const SkinNode& n, const SkinNode* holder) {
            // Only labels with text are checked, and nodes at the top level are measured against
            // the root.
            const LayoutNode* ln = n.layoutNode(registry_);
            if (!ln || ln->kind != LayoutLabel || ln->text.empty()) return;
            holder = holder ? holder : panel_.root.get();
            const CRect box = CRect(n.bounds).offset(-holder->bounds.left, -holder->bounds.top);
            // Label style 2 uses the big font for both the width and the colour, and every other
            // style uses the medium font.
            const GlyphSet& glyphs = ln->labelStyle == 2 ? fonts_.big.glyphs : fonts_.medium.glyphs;
            const int w = measureText(ln->text.c_str(), glyphs);
            // The label needs a 2 px horizontal and 1 px vertical margin in its box.
            if (w > box.width() - 2 || inkRows(glyphs) > box.height() - 1)
                fault("the label %s is cut by its box", ln->text.c_str());
            legible(ln->text, ln->labelStyle == 2 ? fonts_.big.colour : fonts_.medium.colour, picture(holder),
                    CRect(box.left + 1, box.top + 1, box.right, box.bottom));
        });
        // The envelope display's times: white on the stages' colours halved, darkened for a
        // labelled stage (share above 1/3) by 1 / (share + 1) at least.
        for (uint32_t stage : {0xFF80FF80u, 0xFF8080FFu}) {
            // Each channel is scaled by 0.75, truncated, then halved. For the stage colour
            // 0xFF80FF80, 128 becomes 96 and then 48, and 255 becomes 191 and then 95, giving (48,
            // 95, 48).
            auto dim = [](int c) { return static_cast<int>(c * 0.75) / 2; };
            const uint32_t box = makeArgb(255, dim(redOf(stage)), dim(greenOf(stage)), dim(blueOf(stage)));
            if (contrast(fonts_.small.colour, box) < kTextContrast)
                fault("the envelope display's times read at %.2f:1", contrast(fonts_.small.colour, box));
        }
        GlyphSet digits;
        // Glyphs are indexed from '!', so '0' is glyph 15 and '-' is glyph 12. The digits and the
        // signs of a time must fit in 6 inked rows.
        for (char c : std::string("0123456789.-"))
            digits.push_back(fonts_.small.glyphs[static_cast<size_t>(c - '!')]);
        if (inkRows(digits) > 6) fault("the envelope display's times are cut by their boxes");
    }

    // The browser's fields and the value field: their texts on their fields, the factory presets'
    // names whole.
    void header(const std::string& dataFolder) {
        // Every header field is sampled on the root's picture.
        const SkinNode& root = *panel_.root;
        const PixelImage& bg = picture(&root);
        // An element the panel does not contain yields an empty rectangle, and each check below
        // then skips it quietly.
        auto view = [&](const char* name) -> CRect {
            const SkinNode* owner = nullptr;
            CRect r;
            if (!root.findElement(name, registry_, owner, r)) return CRect();
            return GuiEditor::elementViewRect(name, r);
        };
        auto text = [&](const char* name, const CColor& colour) {
            const CRect r = view(name);
            // The colour's alpha is forced opaque. The box is shrunk by 2 px on each side before
            // sampling.
            if (!r.isEmpty()) legible(name, colour.argb() | 0xFF000000u, bg, CRect(r).inset(2, 2));
        };
        for (const char* name : {"BANK_LOAD", "CAT_LOAD", "PROGRAM_LOAD"})
            text(name, SpecialOptionMenu::kEntryColour);
        // The program field is checked twice: once in the entry colour and once in the colour used
        // for a changed program.
        text("PROGRAM_LOAD", SpecialOptionMenu::kChangedColour);
        text("BIGSLIDER_VALUE", GuiEditor::kValueTextColour);
        text("BIGSLIDER_DESC", GuiEditor::kDescriptionTextColour);
        // The kit's font draws a whole line of text (accents, descenders and underscores included)
        // centred in the view's height.
        for (const char* name :
             {"BANK_LOAD", "CAT_LOAD", "PROGRAM_LOAD", "BIGSLIDER_VALUE", "BIGSLIDER_DESC"})
            if (const CRect r = view(name); !r.isEmpty() && r.height() < kitfont::kLineHeight)
                fault("%s: its text is cut by the field's height (%d rows for %d)", name, r.height(),
                      kitfont::kLineHeight);
        namespace fs = std::filesystem;
        auto fits = [&](const char* field, const std::string& name) {
            const CRect r = view(field);
            // Names need 4 px of margin in their field.
            if (!r.isEmpty() && kitfont::textWidth(name.c_str()) > r.width() - 4)
                fault("the factory name \"%s\" does not fit %s", name.c_str(), field);
        };
        // The error_code overloads keep a missing folder from throwing. An iterator that fails to
        // open is simply empty, so a missing data folder checks no names.
        std::error_code error;
        for (const auto& bank : fs::directory_iterator(fs::path(dataFolder) / "patches", error)) {
            if (!bank.is_directory()) continue;
            fits("BANK_LOAD", bank.path().filename().string());
            for (const auto& category : fs::directory_iterator(bank.path(), error)) {
                if (!category.is_directory()) continue;
                fits("CAT_LOAD", category.path().filename().string());
                for (const auto& program : fs::directory_iterator(category.path(), error)) {
                    const std::string stem = program.path().stem().string();
                    // Each program's name, without extension, is measured with "* " and " *"
                    // around it.
                    fits("PROGRAM_LOAD", "* " + stem + " *");
                }
            }
        }
    }

    // The controls that draw nothing themselves show on the skin: the browser's buttons carry a
    // mark at 3:1 on their face, a toggle's "off" look (tinted into the picture by the toggle)
    // stands out at 3:1 from what surrounds it.
    void pictures() {
        // Buttons that are absent from the panel are skipped.
        const SkinNode& root = *panel_.root;
        for (const char* name : {"PROGRAM_PREV", "PROGRAM_NEXT", "PROGRAM_SAVE"}) {
            const SkinNode* owner = nullptr;
            CRect r;
            if (!root.findElement(name, registry_, owner, r)) continue;
            r = GuiEditor::elementViewRect(name, r);
            const PixelImage& image = picture(owner ? owner : &root);
            // The face colour is sampled at the button's horizontal centre, one row below its top.
            const uint32_t face = image.at((r.left + r.right) / 2, r.top + 1);
            int marked = 0;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x)
                    marked += contrast(image.at(x, y), face) >= kMarkContrast;
            // At least 8 pixels must stand at kMarkContrast from the face for the button to count
            // as marked.
            if (marked < 8) fault("%s shows no mark that stands out from its face", name);
        }
        for (const SkinNode* n : items_) {
            const Parameter* p = shownParameter(*n, registry_);
            if (!p || GuiEditor::controlKind(*p, n->bounds) != Kind::kToggle) continue;
            // The toggle tints the picture under it, here a copy of its own rectangle.
            const SkinNode* holder = holderOf_.at(n);
            // The toggle works on a private copy of its rectangle, so the shared picture is not
            // tinted by the check.
            const CRect view = GuiEditor::controlRect(*p, n->bounds);
            PixelImage image(view.width(), view.height());
            image.copyFrom(picture(holder), view.left - holder->bounds.left, view.top - holder->bounds.top,
                           view.width(), view.height(), 0, 0);
            MegaToggle toggle(CRect(0, 0, view.width(), view.height()), nullptr, 0);
            toggle.prepareFromBackground(&image);
            // After the tint, the centre pixel is taken as the off look. It is compared with a
            // pixel two columns left of the control's bounds, in the copy's coordinates.
            const uint32_t off = image.at(view.width() / 2, view.height() / 2);
            const uint32_t around = image.at(n->bounds.left - view.left - 2, view.height() / 2);
            if (contrast(off, around) < kMarkContrast)
                fault("%s: its off look (%08x) stands at %.2f:1 from what surrounds it (%08x)", p->id(), off,
                      contrast(off, around), around);
        }
    }

private:
    static bool inside(const CRect& r, const CRect& outer) {
        return r.left >= outer.left && r.top >= outer.top && r.right <= outer.right &&
               r.bottom <= outer.bottom;
    }
    // Whether two containers show at the same time (one holds the other, or they are one).
    bool related(const SkinNode* a, const SkinNode* b) const { return within(a, b) || within(b, a); }
    // Climbs from inner through parentOf_ until it meets outer or runs out. A node is within
    // itself, and a null inner is within nothing.
    bool within(const SkinNode* inner, const SkinNode* outer) const {
        for (const SkinNode* h = inner; h;) {
            if (h == outer) return true;
            auto it = parentOf_.find(h);
            h = it == parentOf_.end() ? nullptr : it->second;
        }
        return false;
    }
    // Elements the editor gives a view (PROGRAM_NAME gets none).
    bool hasView(const SkinNode& n) const {
        // Unnamed elements and PROGRAM_NAME get no view and stay out of items_.
        const LayoutNode* ln = n.layoutNode(registry_);
        return isNamedElement(n, registry_) && ln->name != "PROGRAM_NAME";
    }
    // Views that are set by the user (learn buttons and the browser's menus and buttons).
    bool isControlView(const SkinNode& n) const {
        // Only these named views and the "CC Learn " buttons must carry a caption.
        const LayoutNode* ln = n.layoutNode(registry_);
        if (!ln) return false;
        for (const char* name : {"BANK_LOAD", "CAT_LOAD", "PROGRAM_LOAD", "PROGRAM_PREV", "PROGRAM_NEXT",
                                 "PROGRAM_SAVE", "BIGSLIDER_VALUE", "BIG SLIDER"})
            if (ln->name == name) return true;
        return ln->name.rfind("CC Learn ", 0) == 0;
    }
    const SkinNode* ownerOf(const Frame& f) const {
        // A frame with no owner, or whose owner is not found, belongs to the root.
        if (f.owner.empty()) return panel_.root.get();
        const SkinNode* n = findNamed(*panel_.root, registry_, f.owner);
        return n ? n : panel_.root.get();
    }
    const PixelImage& picture(const SkinNode* holder) const {
        // A holder without a picture of its own uses the root's. pictures_.at throws if the root
        // has none either.
        auto it = pictures_.find(holder);
        return it != pictures_.end() ? it->second : pictures_.at(panel_.root.get());
    }
    // The text's colour stands at 4.5:1 from every pixel of the box (image coordinates).
    void legible(const std::string& what, uint32_t colour, const PixelImage& image, const CRect& box) {
        // Pixels outside the image are ignored. A box with no pixel inside keeps the starting
        // value and passes.
        double worst = 1e9;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x)
                if (image.contains(x, y)) worst = std::min(worst, contrast(colour, image.at(x, y)));
        if (worst < kTextContrast) fault("%s reads at %.2f:1 on what lies under it", what.c_str(), worst);
    }

    const ParameterRegistry& registry_;
    const Fonts& fonts_;
    const Panel& panel_;
    const Pictures& pictures_;
    std::vector<std::string>* faults_;
    std::map<const SkinNode*, const SkinNode*> holderOf_, parentOf_;
    std::vector<const SkinNode*> items_;
    bool ok_ = true;
};

} // namespace

// Runs every pass in this order and returns false if any of them reported a fault. With a null
// faults list, each fault is printed to stderr.
bool checkPanel(const ParameterRegistry& registry, const Fonts& fonts, const Panel& panel,
                const Pictures& pictures, const std::string& dataFolder, std::vector<std::string>* faults) {
    Checker checker(registry, fonts, panel, pictures, faults);
    checker.places();
    checker.captions();
    checker.titlesAndTabs();
    checker.fields();
    checker.header(dataFolder);
    checker.pictures();
    return checker.ok();
}

} // namespace skin
