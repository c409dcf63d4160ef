// The statements as a PDF document drawn by the program itself (cairo and
// pango): A4 pages, each statement starting on a page of its own. A
// statement's pages carry the employee's name and code and the page count at
// the top; the lines table repeats its headings on every page it runs over,
// and the totals, the amount in words and the approval block come once, after
// the last line, each kept whole on one page.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fmt/format.h>
#include <pango/pangocairo.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "app/app.hpp"
#include "finiquito/error.hpp"
#include "finiquito/text.hpp"
#include "i18n/translate.hpp"

namespace finiquito::app {

namespace {

// A4 in points, and the margins.
constexpr double kPageWidth = 595.276, kPageHeight = 841.89;
constexpr double kMargin = 42.5;
// 595.276 - 2 * 42.5 = 510.276 points, the width that the running head, the rules and the
// full-width texts are set to.
constexpr double kContentWidth = kPageWidth - 2 * kMargin;
constexpr double kTop = kMargin + 18;                   // below the running head
// 841.89 - 42.5 - 16 = 783.39, the lowest point a block may reach. With kTop at 60.5 a page has
// 722.89 points for its blocks.
constexpr double kBottom = kPageHeight - kMargin - 16;  // above the foot

// Components run from 0 to 1, as cairo takes them.
struct Colour {
  double r, g, b;
};
constexpr Colour kInk{0.07, 0.07, 0.07}, kGrey{0.33, 0.33, 0.33}, kLight{0.47, 0.47, 0.47},
    kDeduction{0.48, 0.11, 0.11}, kRule{0.73, 0.73, 0.73};

enum class Align { Left, Right, Center };

// Callers fill this by position, so {8, true} is 8 points bold and {9, false, true} is 9 points
// italic. Changing the order of the fields would silently change those texts.
struct Style {
  double size = 9;
  bool bold = false;
  bool italic = false;
  Colour colour = kInk;
};

// Text set with pango: plain text (never markup), wrapped to a width.
class Typesetter {
 public:
  // Borrows the cairo context, which must outlive this object, and owns one layout that is reused
  // for every text.
  explicit Typesetter(cairo_t* cr) : cr_(cr), layout_(pango_cairo_create_layout(cr)) {}
  ~Typesetter() {
    g_object_unref(layout_);
    if (font_) pango_font_description_free(font_);
  }
  // Two copies would each release the same layout and font.
  Typesetter(const Typesetter&) = delete;
  Typesetter& operator=(const Typesetter&) = delete;

  // Text aligned right is a number or a heading: it stays on one line.
  double height(const std::string& text, const Style& style, double width,
                Align align = Align::Left) {
    set(text, style, width, align);
    // Pango measures in units of 1/PANGO_SCALE of a point here, so the result is divided back
    // before it is used as a position.
    int w = 0, h = 0;
    pango_layout_get_size(layout_, &w, &h);
    return static_cast<double>(h) / PANGO_SCALE;
  }
  // Draws with the top left corner at (x, y) (a right-aligned text ends at
  // x + width); returns the height used.
  double draw(const std::string& text, const Style& style, double x, double y, double width,
              Align align = Align::Left) {
    set(text, style, width, align);
    int w = 0, h = 0;
    pango_layout_get_size(layout_, &w, &h);
    // A right-aligned layout has no width of its own, so the shift is done by hand: a text 30 wide
    // in a width of 66 starts 36 further right. A text wider than its column grows to the left.
    if (align == Align::Right) x += width - static_cast<double>(w) / PANGO_SCALE;
    cairo_set_source_rgb(cr_, style.colour.r, style.colour.g, style.colour.b);
    cairo_move_to(cr_, x, y);
    // Brings the layout in line with the current state of the context before it is shown.
    pango_cairo_update_layout(cr_, layout_);
    pango_cairo_show_layout(cr_, layout_);
    return static_cast<double>(h) / PANGO_SCALE;
  }

 private:
  // Sets every property on each call, because the layout is shared and would otherwise keep the
  // font, width or alignment of the text before. Both height and draw go through here, so a text
  // measured and drawn with the same arguments takes the same space.
  void set(const std::string& text, const Style& style, double width, Align align) {
    if (font_) pango_font_description_free(font_);
    font_ = pango_font_description_new();
    pango_font_description_set_family(font_, "DejaVu Sans");
    // An absolute size is not scaled by the font resolution, so a size of 9 is 9 units of the
    // page, which are points.
    pango_font_description_set_absolute_size(font_, style.size * PANGO_SCALE);
    pango_font_description_set_weight(font_, style.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font_, style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout_, font_);
    // A width of -1 turns wrapping off, which keeps right-aligned text on one line.
    pango_layout_set_width(layout_,
                           align == Align::Right ? -1 : static_cast<int>(width * PANGO_SCALE));
    // Breaks between words where it can and inside a word only when that word alone is too wide,
    // so a long code cannot run into the next column.
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout_,
                               align == Align::Center ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
    // The length is in bytes, not characters, as UTF-8 text needs.
    pango_layout_set_text(layout_, text.data(), static_cast<int>(text.size()));
  }

  cairo_t* cr_;
  PangoLayout* layout_;
  PangoFontDescription* font_ = nullptr;
};

// Cairo centres a stroke on its path: half of the width falls above y and half below. Callers that
// want the line inside their block allow for that half.
void rule(cairo_t* cr, double x1, double x2, double y, double width, Colour c) {
  cairo_set_source_rgb(cr, c.r, c.g, c.b);
  cairo_set_line_width(cr, width);
  cairo_move_to(cr, x1, y);
  cairo_line_to(cr, x2, y);
  cairo_stroke(cr);
}

// The columns of the lines table: x offset, width, alignment.
struct Column {
  // x counts from the left margin, not from the edge of the page, and the width includes the
  // padding on both sides.
  double x, width;
  Align align;
};
// The order is shared with the labels in drawHeadings and the cells made in build, which are
// matched by index. The totals pick entries 5 and 6 directly, for earnings and deductions.
const Column kColumns[] = {{0, 40, Align::Left},       {40, 167, Align::Left},
                           {207, 72, Align::Right},    {279, 48, Align::Right},
                           {327, 40, Align::Right},    {367, 72, Align::Right},
                           {439, 72.276, Align::Right}};
constexpr double kCellPad = 3;

// One piece of a statement, measured before it is placed: a page break may
// come before it, never inside it.
struct Block {
  // Must cover all that draw puts on the page, including the gap below, because the next block
  // starts right after it.
  double height = 0;
  bool tableRow = false;  // a line of the lines table: the headings repeat above it on a new page
  // Called once with the top of the block, after build has returned. It therefore has to hold
  // copies of build's local values.
  std::function<void(double y)> draw;
};

// Lays out a statement in three steps: build measures its parts into blocks, write assigns them to
// pages, and then the pages are drawn. Drawing waits until all is placed because the head of the
// first page already states the number of pages.
class StatementPages {
 public:
  // Only references are kept, so the typesetter, the company and the print time must outlive this
  // object.
  StatementPages(cairo_t* cr, Typesetter& type, const Company& company, const std::string& printed)
      : cr_(cr), type_(type), company_(company), printed_(printed) {}

  void write(const Statement& s) {
    // The object is reused for one statement after another, so the blocks of the one before have
    // to go first.
    blocks_.clear();
    build(s);
    // Pages: where each block goes.
    std::vector<std::vector<std::pair<const Block*, double>>> pages(1);
    double y = kTop;
    const double headings = headingsHeight();
    // The pages hold pointers into blocks_, so nothing may be added to it from here until the
    // drawing is done.
    for (const Block& b : blocks_) {
      // A block of 20 at y = 770 would end at 790, past 783.39, so it opens a new page. The check
      // for an empty page lets a block taller than a page stay where it is instead of leaving a
      // blank page before it.
      if (y + b.height > kBottom && !pages.back().empty()) {
        pages.emplace_back();
        y = kTop;
        // Only keeps the space free; the headings themselves are drawn later. Both places use
        // headingsHeight, and must, or the first row would overlap them.
        if (b.tableRow) y += headings;
      }
      pages.back().push_back({&b, y});
      y += b.height;
    }
    const std::string code(rtrim(s.header.Empleado));
    const std::string who =
        s.name.empty() ? trf("Employee {}", code) : trf("{} (employee {})", s.name, code);
    for (size_t p = 0; p < pages.size(); ++p) {
      type_.draw(who, {8, false, false, kGrey}, kMargin, kMargin, kContentWidth * 0.7);
      type_.draw(trf("Page {} of {}", p + 1, pages.size()), {8, false, false, kGrey}, kMargin,
                 kMargin, kContentWidth, Align::Right);
      rule(cr_, kMargin, kMargin + kContentWidth, kMargin + 13, 0.5, kRule);
      // Repeats the headings when a later page begins with a row of the table. The first page is
      // left out because the headings there are a block of their own.
      if (p > 0 && !pages[p].empty() && pages[p].front().first->tableRow) drawHeadings(kTop);
      for (const auto& [block, at] : pages[p]) block->draw(at);
      type_.draw(trf("Printed {} by finiquito.", printed_), {7, false, false, kLight}, kMargin,
                 kBottom + 6, kContentWidth);
      // Ends the page; what is drawn next lands on a new one.
      cairo_show_page(cr_);
    }
  }

 private:
  void add(double height, std::function<void(double)> draw, bool tableRow = false) {
    blocks_.push_back(Block{height, tableRow, std::move(draw)});
  }

  // "Ag" has both a tall letter and one that reaches below the line, so it stands for the height
  // of a line of text. The 1.5 is the rule under the headings.
  double headingsHeight() { return type_.height("Ag", {8, true}, 100) + 2 * kCellPad + 1.5; }

  void drawHeadings(double y) {
    const char* labels[] = {"Cpt",  "Description", "Base",      "Quantity",
                            "Rate", "Earnings",    "Deductions"};
    const double h = headingsHeight();
    for (size_t i = 0; i < std::size(kColumns); ++i)
      type_.draw(tr(labels[i]), {8, true}, kMargin + kColumns[i].x + kCellPad, y + kCellPad,
                 kColumns[i].width - 2 * kCellPad, kColumns[i].align);
    // The stroke is 1.5 thick and centred 0.75 above the end, so it fills exactly the last 1.5
    // points of the headings.
    rule(cr_, kMargin, kMargin + kContentWidth, y + h - 0.75, 1.5, kInk);
  }

  // Fills blocks_ from top to bottom and draws nothing itself. Each part is measured with the same
  // styles and widths its draw function uses later; a change to one has to be made to the other,
  // or blocks overlap or drift apart.
  void build(const Statement& s) {
    const LqeRecord& h = s.header;
    const std::string code(rtrim(h.Empleado));
    const double w = kContentWidth;

    // The company.
    if (!company_.empty()) {
      // Holds only the parts that are there, with their styles, so that measuring and drawing go
      // through the same list.
      std::vector<std::pair<std::string, Style>> parts;
      if (!company_.name.empty()) parts.push_back({company_.name, {12, true}});
      if (!company_.taxId.empty())
        parts.push_back({trf("Tax id {}", company_.taxId), {9, false, false, kGrey}});
      std::string place = company_.address;
      if (!company_.city.empty()) place += (place.empty() ? "" : " \xC2\xB7 ") + company_.city;
      if (!place.empty()) parts.push_back({place, {9, false, false, kGrey}});
      // With the 4 added below, the text is followed by 12 points: 4 down to the rule and 8
      // between the rule and the next block.
      double height = 8;
      for (const auto& [text, style] : parts) height += type_.height(text, style, w);
      add(height + 4, [this, parts, w](double y) {
        for (const auto& [text, style] : parts) y += type_.draw(text, style, kMargin, y, w);
        rule(cr_, kMargin, kMargin + w, y + 4, 0.75, kInk);
      });
    }

    // The title and who the statement is for.
    const std::string title = tr("Final settlement statement");
    std::string sub = trf("Employee {}", code);
    if (!s.name.empty()) sub += " \xC2\xB7 " + s.name;
    if (!s.document.empty()) sub += " \xC2\xB7 " + trf("Identity document {}", s.document);
    // Joined with a line break, so the approval text starts a line of its own within the same
    // block and cannot be parted from the name by a page break.
    if (const std::string a = s.approvalText(); !a.empty()) sub += "\n" + a;
    const Style titleStyle{15, true}, subStyle{9, false, false, kGrey};
    // The extra 12 are 2 between the title and the line below it, and 10 after them.
    add(type_.height(title, titleStyle, w) + type_.height(sub, subStyle, w) + 12,
        [this, title, sub, titleStyle, subStyle, w](double y) {
          y += type_.draw(title, titleStyle, kMargin, y, w) + 2;
          type_.draw(sub, subStyle, kMargin, y, w);
        });

    // The header's facts, two to a row.
    auto date = [](DayNumber d) { return d.isSet() ? formatDate(d) : std::string("\xE2\x80\x93"); };
    std::vector<std::pair<std::string, std::string>> facts = {
        {tr("Hired"), date(h.F_Ingreso)},
        {tr("Terminated"), date(h.F_Retiro)},
        {tr("Termination reason"),
         isBlank(h.MotRetiro) ? "\xE2\x80\x93" : std::string(rtrim(h.MotRetiro))},
        {tr("Last payroll paid"), date(h.Fecha_Ult_Pago)}};
    // Adds six facts to the four above, which makes five rows instead of two. They are paired in
    // list order, so inserting one in the middle shifts all that follow to the other column.
    if (s.hasHeader) {
      facts.insert(
          facts.end(),
          {{tr("Days of service"), formatAmount(h.DiasServicio, 0)},
           {tr("Monthly salary base"), formatAmount(h.SalarioBase, 2)},
           {tr("Severance"), trf("{} for {} days", formatAmount(h.ValorCes, 0), h.DiasCes)},
           {tr("Severance already paid"), formatAmount(h.PagosCes, 0)},
           {tr("Net severance"), formatAmount(h.CesNeto, 0)},
           {tr("Interest on severance"), fmt::format("{} ({}%)", formatAmount(h.ValorInteres, 0),
                                                     formatAmount(h.PorInteres, 2))}});
    }
    // Takes the facts two at a time; std::min keeps the last row inside the list should their
    // number be odd.
    for (size_t i = 0; i < facts.size(); i += 2) {
      std::vector<std::pair<std::string, std::string>> row(
          facts.begin() + static_cast<long>(i),
          facts.begin() + static_cast<long>(std::min(i + 2, facts.size())));
      double height = 0;
      // The row is as high as the tallest of its labels and values, so a long reason that wraps
      // pushes the next row down.
      for (const auto& [k, v] : row)
        height = std::max({height, type_.height(k, {9}, 112), type_.height(v, {9}, 135)});
      add(height + 4, [this, row](double y) {
        for (size_t c = 0; c < row.size(); ++c) {
          // The second pair starts 255 points after the first. A pair uses 250 of them: the value
          // begins at 115 and is 135 wide.
          const double x = kMargin + c * 255.0;
          type_.draw(row[c].first, {9, false, false, kGrey}, x, y + 2, 112);
          type_.draw(row[c].second, {9}, x + 115, y + 2, 135);
        }
      });
    }
    // An empty block that only makes room between the facts and the table.
    add(12, [](double) {});

    // The lines.
    const double headings = headingsHeight();
    // Not marked as a table row: if this block opened a new page as one, write would reserve space
    // for the headings and draw them a second time.
    add(
        headings, [this](double y) { drawHeadings(y); }, false);
    for (const StatementLine& sl : s.lines) {
      const WrittenLine& l = sl.line;
      std::string description = sl.description;
      if (!l.note.empty()) description += " (" + l.note + ")";
      // A line entered by hand, kept by the settlement: marked and in italics.
      if (sl.byHand) description += " (" + std::string(tr("entered by hand")) + ")";
      const std::string amount = formatAmount(l.amount, 0);
      // One cell per column, in the order of kColumns. The amount goes under earnings or
      // deductions and the other cell stays empty.
      std::vector<std::string> cells = {
          std::string(rtrim(l.conceptCode)), description,
          formatAmount(l.base, 2),           formatAmount(l.quantity, 2),
          formatAmount(l.rate, 2),           sl.deduction ? "" : amount,
          sl.deduction ? amount : ""};
      const Style style{8.5, false, sl.byHand, sl.deduction ? kDeduction : kInk};
      // The tallest cell decides, usually a description that wraps within its column, and all
      // cells start at the same height.
      double height = 0;
      for (size_t i = 0; i < cells.size(); ++i)
        height = std::max(height, type_.height(cells[i], style, kColumns[i].width - 2 * kCellPad));
      height += 2 * kCellPad;
      add(
          height,
          [this, cells, style, height](double y) {
            for (size_t i = 0; i < cells.size(); ++i)
              type_.draw(cells[i], style, kMargin + kColumns[i].x + kCellPad, y + kCellPad,
                         kColumns[i].width - 2 * kCellPad, kColumns[i].align);
            rule(cr_, kMargin, kMargin + kContentWidth, y + height - 0.25, 0.5, kRule);
          },
          true);
    }
    if (s.lines.empty()) {
      const std::string none = tr("No settlement lines.");
      // Marked as a table row so that the headings come with it if it moves to a new page.
      add(
          type_.height(none, {9}, w) + 2 * kCellPad,
          [this, none, w](double y) { type_.draw(none, {9}, kMargin + kCellPad, y + kCellPad, w); },
          true);
    }

    // The totals and the amount in words, together.
    const std::string words = netInWords(s, company_);
    const Style total{9.5, true}, grand{11, true}, wordsStyle{9, false, true};
    // Both rows get the height of the larger style, so the smaller totals row has a little more
    // air.
    const double rowH = type_.height("Ag", grand, 100) + 2 * kCellPad;
    const double wordsH = words.empty() ? 0 : type_.height(words, wordsStyle, w) + 6;
    // The statement is captured by reference, which holds because write draws the blocks before it
    // returns. Being one block keeps the sums and the words together, and as it is no table row,
    // it gets no headings above it on a new page.
    add(2 * rowH + wordsH + 4, [this, &s, words, total, grand, wordsStyle, rowH, w](double y) {
      const Column& e = kColumns[5];
      const Column& d = kColumns[6];
      type_.draw(tr("Totals"), total, kMargin + kCellPad, y + kCellPad, 200);
      type_.draw(formatAmount(s.earnings, 0), total, kMargin + e.x + kCellPad, y + kCellPad,
                 e.width - 2 * kCellPad, Align::Right);
      type_.draw(formatAmount(s.deductions, 0), total, kMargin + d.x + kCellPad, y + kCellPad,
                 d.width - 2 * kCellPad, Align::Right);
      y += rowH;
      rule(cr_, kMargin, kMargin + kContentWidth, y, 1.5, kInk);
      type_.draw(tr("Total to pay"), grand, kMargin + kCellPad, y + kCellPad, 200);
      // Spans the last two columns and ends at the right edge of the deductions, so a large net
      // amount has twice the room.
      type_.draw(formatAmount(s.earnings - s.deductions, 0), grand, kMargin + e.x + kCellPad,
                 y + kCellPad, e.width + d.width - 2 * kCellPad, Align::Right);
      y += rowH + 6;
      if (!words.empty()) type_.draw(words, wordsStyle, kMargin, y, w);
    });

    // Who prepared, approved and received it.
    const std::string blank = "______________________";
    struct Box {
      std::string role;
      std::vector<std::string> fields;
    };
    const std::vector<Box> boxes = {
        {tr("Prepared by"), {std::string(tr("Name")) + ": " + blank}},
        {tr("Approved by"),
         s.approval ? std::vector<std::string>{std::string(tr("Name")) + ": " + s.approval->by,
                                               std::string(tr("Date")) + ": " + s.approval->time}
                    : std::vector<std::string>{std::string(tr("Name")) + ": " + blank}},
        {tr("Received by"),
         {std::string(tr("Name")) + ": " + (s.name.empty() ? blank : s.name),
          std::string(tr("Identity document")) + ": " + (s.document.empty() ? blank : s.document),
          std::string(tr("Date")) + ": " + blank}}};
    // Three boxes with two gaps of 16: (510.276 - 32) / 3 is about 159.4 points each.
    const double boxW = (w - 2 * 16) / 3;
    double boxH = 0;
    // The tallest box sets the height of the block, since the boxes stand side by side and differ
    // in their number of fields.
    for (const Box& b : boxes) {
      double hgt = type_.height(b.role, {9, true}, boxW);
      for (const std::string& f : b.fields)
        hgt += 3 + type_.height(f, {8.5, false, false, kGrey}, boxW);
      boxH = std::max(boxH, hgt);
    }
    // Room left above the line for signing. It is part of the block, so a page break cannot
    // separate it from the names.
    constexpr double kSignSpace = 46;
    add(kSignSpace + boxH + 4, [this, boxes, boxW](double y) {
      y += kSignSpace;
      for (size_t i = 0; i < boxes.size(); ++i) {
        const double x = kMargin + i * (boxW + 16);
        rule(cr_, x, x + boxW, y, 0.75, kInk);
        // Each text starts 3 points below the one before, and draw returns the real height, so
        // wrapped names push the later fields down. The first 3 points, under the rule, come out
        // of the 4 added to the block.
        double at = y + 3 + type_.draw(boxes[i].role, {9, true}, x, y + 3, boxW);
        for (const std::string& f : boxes[i].fields)
          at += 3 + type_.draw(f, {8.5, false, false, kGrey}, x, at + 3, boxW);
      }
    });
  }

  cairo_t* cr_;
  Typesetter& type_;
  const Company& company_;
  const std::string& printed_;
  std::vector<Block> blocks_;
};

// Cairo calls this with pieces of the document as they are ready. The closure must be a
// std::ostream pointer, which is what writePdf passes. Reporting a failed write puts the surface
// into an error state that writePdf checks at the end.
cairo_status_t writeToStream(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::ostream*>(closure);
  out->write(reinterpret_cast<const char*>(data), length);
  return *out ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

}  // namespace

void writePdf(std::ostream& out, const std::string& file, const std::string& database,
              const SettleOutcome& r) {
  const std::vector<Statement> statements = buildStatements(database, r);
  const Company company = readCompany(database);
  const std::string printed = printedNow();

  // The stream is used until the surface is finished, so it has to stay alive that long. Cairo
  // reports failure through a status and not a null pointer, hence the check that follows.
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_pdf_surface_create_for_stream(writeToStream, &out, kPageWidth, kPageHeight));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    throw Error(trf("cannot write {}", file));
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE,
                                 tr("Final settlement statements"));
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "finiquito");
  {
    // The scope releases the context before the surface is finished. The typesetter and the pages
    // are declared after the context they use, so they go before it.
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(surface.get()));
    Typesetter type(cr.get());
    StatementPages pages(cr.get(), type, company, printed);
    for (const Statement& s : statements) pages.write(s);
    // Gives a run without statements one page with a notice, in place of a document without pages.
    if (statements.empty()) {
      type.draw(tr("Final settlement statements"), {15, true}, kMargin, kTop, kContentWidth);
      type.draw(tr("No employee was settled."), {9}, kMargin, kTop + 26, kContentWidth);
      cairo_show_page(cr.get());
    }
    // Errors in cairo stick to the context, so one check after all the drawing is enough to catch
    // an earlier one.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
      throw Error(trf("cannot write {}: {}", file, cairo_status_to_string(cairo_status(cr.get()))));
  }
  // Writes what is still pending, including the end of the document, through writeToStream. Only
  // after this does the status tell whether the whole file went out, and it must be read before
  // the surface is released.
  cairo_surface_finish(surface.get());
  const cairo_status_t status = cairo_surface_status(surface.get());
  surface.reset();
  if (status != CAIRO_STATUS_SUCCESS || !out) throw Error(trf("cannot write {}", file));
}

}  // namespace finiquito::app
