/*
 * Builds test parts two ways: write_step_blocks turns a list of coloured boxes into a STEP file
 * through an Open CASCADE XCAF document, and the string builders produce matching KiCad footprint
 * and symbol text with fmt. The block lists and the footprints share pad coordinates, with the
 * footprint's y axis pointing down and the model's up. A reader that lines a model up with its
 * footprint can therefore be checked against known answers. A Placement moves the whole written
 * model away from where the footprint expects it.
 */
#include "support/step_fixtures.h"

#include <stdexcept>

#include <BRepBuilderAPI_Transform.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <Quantity_Color.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <gp_Trsf.hxx>
#include <fmt/format.h>

namespace pw::test {

void write_step_blocks(const fs::path& file, const std::vector<Block>& blocks, const Placement& placement) {
  // The writer reports its progress on standard output; the tests read theirs.
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
  Handle(XCAFApp_Application) app = XCAFApp_Application::GetApplication();
  Handle(TDocStd_Document) doc;
  // An XCAF document holds shapes together with their colours, and the STEP writer carries both
  // over.
  app->NewDocument("MDTV-XCAF", doc);
  Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(doc->Main());
  Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(doc->Main());
  gp_Trsf scale, rot_x, rot_z, shift;
  scale.SetScale(gp_Pnt(0, 0, 0), placement.scale);
  rot_x.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0)), placement.rotate_x_degrees * M_PI / 180);
  rot_z.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), placement.rotate_z_degrees * M_PI / 180);
  shift.SetTranslation(gp_Vec(placement.offset_x, placement.offset_y, 0));
  // gp_Trsf products apply right to left: a point is scaled, then turned about x, then about z,
  // then shifted. With rotate_x_degrees 90, a point at (0, 1, 0) reaches (0, 0, 1) before any z
  // turn.
  gp_Trsf all = shift * rot_z * rot_x * scale;
  for (const Block& b : blocks) {
    TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(b.x0, b.y0, b.z0), gp_Pnt(b.x1, b.y1, b.z1)).Shape();
    TopoDS_Shape moved = BRepBuilderAPI_Transform(box, all, true).Shape();
    // Each box becomes its own top-level shape rather than part of an assembly, so each has its
    // own label to carry a colour.
    TDF_Label label = shapes->AddShape(moved, false);
    // The colour goes on the surfaces, with r, g and b given as fractions from 0 to 1.
    colours->SetColor(label, Quantity_Color(b.r, b.g, b.b, Quantity_TOC_RGB), XCAFDoc_ColorSurf);
  }
  STEPCAFControl_Writer writer;
  // A failed transfer and a failed write both throw, naming the file.
  if (!writer.Transfer(doc, STEPControl_AsIs) || writer.Write(file.c_str()) != IFSelect_RetDone)
    throw std::runtime_error("could not write " + file.string());
  app->Close(doc);
}

namespace {
constexpr double kPadX = 1.45, kPitch = 0.8;
const double kPadY[4] = {-1.2, -0.4, 0.4, 1.2};  // footprint frame, y down
}  // namespace

std::vector<Block> dfn_blocks() {
  // The body is 3 × 4 mm and runs from z 0.05 to 0.85, lifted just clear of the exposed pad's top.
  std::vector<Block> blocks{{-1.5, -2.0, 0.05, 1.5, 2.0, 0.85, 0.15, 0.15, 0.17}};
  // Model y is up the page: footprint y negated.
  for (double side : {-1.0, 1.0})
    for (double y : kPadY)
      blocks.push_back({side < 0 ? -1.5 : 1.1, -y - 0.15, 0, side < 0 ? -1.1 : 1.5, -y + 0.15, 0.2, 0.8, 0.8, 0.82});
  // The exposed pad is 1.6 × 2.4 and 0.05 thick and fills the gap under the body, matching the
  // footprint's centre pad.
  blocks.push_back({-0.8, -1.2, 0, 0.8, 1.2, 0.05, 0.8, 0.8, 0.82});
  return blocks;
}

std::vector<Block> connector_blocks() {
  // The body is 10 × 3 × 8 mm and stands on the board plane.
  std::vector<Block> blocks{{-5, -1.5, 0, 5, 1.5, 8, 0.2, 0.2, 0.22}};
  for (int i = 0; i < 5; ++i) {
    double x = -4 + 2 * i;
    // Pins are 0.6 mm square at x = -4, -2, 0, 2 and 4, running from 3 below the board to 1 above
    // the body's top.
    blocks.push_back({x - 0.3, -0.3, -3, x + 0.3, 0.3, 9, 0.85, 0.7, 0.3});
  }
  return blocks;
}

std::string dfn_footprint(const std::vector<std::string>& numbers) {
  std::string pads;
  // Pins 1-4 down the left side, 5-8 up the right side, 9 the exposed pad.
  for (int i = 0; i < 8; ++i) {
    // This indexes the first eight entries, so numbers must hold at least eight.
    const std::string& number = numbers[i];
    if (number == "-") continue;
    double x = i < 4 ? -kPadX : kPadX;
    // Left pins take kPadY in order and right pins in reverse: index 4 gets kPadY[3] = 1.2 (bottom
    // right) and index 7 gets -1.2 (top right).
    double y = i < 4 ? kPadY[i] : kPadY[7 - i];
    pads += fmt::format("  (pad \"{}\" smd roundrect (at {} {}) (size 0.7 0.35) (layers \"F.Cu\" \"F.Paste\" \"F.Mask\") (roundrect_rratio 0.25))\n",
                        number, x, y);
  }
  // The ninth entry is optional; with only eight entries, or with "-", the footprint has no
  // exposed pad.
  if (numbers.size() > 8 && numbers[8] != "-")
    pads += fmt::format("  (pad \"{}\" smd rect (at 0 0) (size 1.6 2.4) (layers \"F.Cu\" \"F.Mask\"))\n", numbers[8]);
  (void)kPitch;
  // The Fab outline cuts the corner at (-1.5, -2), and the silk dot sits just outside it, both on
  // pin 1's corner.
  return "(footprint \"DFN-8-1EP_3x4mm\" (version 20211014) (generator pcbnew)\n"
         "  (layer \"F.Cu\")\n  (tedit 0)\n  (attr smd)\n"
         "  (fp_text reference \"REF**\" (at 0 -3) (layer \"F.SilkS\") (effects (font (size 1 1) (thickness 0.15))))\n"
         "  (fp_text value \"DFN\" (at 0 3) (layer \"F.Fab\") (effects (font (size 1 1) (thickness 0.15))))\n"
         "  (fp_circle (center -2.1 -1.8) (end -1.95 -1.8) (layer \"F.SilkS\") (width 0.3) (fill solid))\n"
         "  (fp_line (start -1 -2) (end 1.5 -2) (layer \"F.Fab\") (width 0.1))\n"
         "  (fp_line (start 1.5 -2) (end 1.5 2) (layer \"F.Fab\") (width 0.1))\n"
         "  (fp_line (start 1.5 2) (end -1.5 2) (layer \"F.Fab\") (width 0.1))\n"
         "  (fp_line (start -1.5 2) (end -1.5 -1) (layer \"F.Fab\") (width 0.1))\n"
         "  (fp_line (start -1.5 -1) (end -1 -2) (layer \"F.Fab\") (width 0.1))\n"
         "  (fp_rect (start -2.05 -2.25) (end 2.05 2.25) (layer \"F.CrtYd\") (width 0.05))\n" +
         pads + "  (some_future_token (with \"nested\" items))\n)\n";
}

std::string dfn_symbol(const std::string& name, int pins, bool extra_graphic) {
  std::string body;
  for (int i = 1; i <= pins; ++i) {
    bool left = i <= 5;
    // Pins 1 to 5 sit on the left and point right, from y 5.08 down to -5.08. Pins from 6 on sit
    // on the right and point left, from -5.08 upwards, so pin 9 lands at 2.54.
    double y = left ? 5.08 - (i - 1) * 2.54 : -5.08 + (i - 6) * 2.54;
    body += fmt::format("      (pin {} line (at {} {} {}) (length 2.54) (name \"P{}\" (effects (font (size 1.27 1.27)))) "
                        "(number \"{}\" (effects (font (size 1.27 1.27)))))\n",
                        i == 9 ? "power_in" : "bidirectional", left ? -10.16 : 10.16, y, left ? 0 : 180, i, i);
  }
  // {0} is the symbol name, reused in both unit names; {1} adds the optional circle to the shared
  // graphics unit; {2} holds the pins.
  return fmt::format(
      "(kicad_symbol_lib (version 20211014) (generator test)\n"
      "  (symbol \"{0}\" (pin_names (offset 1.016)) (in_bom yes) (on_board yes)\n"
      "    (property \"Reference\" \"U\" (id 0) (at 0 8 0) (effects (font (size 1.27 1.27))))\n"
      "    (symbol \"{0}_0_1\"\n"
      "      (rectangle (start -7.62 7.62) (end 7.62 -7.62) (stroke (width 0.254)) (fill (type background)))\n{1}"
      "    )\n"
      "    (symbol \"{0}_1_1\"\n{2}"
      "    )\n  )\n)\n",
      name, extra_graphic ? "      (circle (center 0 0) (radius 1) (stroke (width 0.2)) (fill (type none)))\n" : "", body);
}

std::string connector_footprint() {
  std::string pads;
  // The pads sit at the connector model's pin x positions; pin 1 is square and the rest are round.
  for (int i = 0; i < 5; ++i)
    pads += fmt::format("  (pad \"{}\" thru_hole {} (at {} 0) (size 1.5 1.5) (drill 0.9) (layers *.Cu *.Mask))\n", i + 1,
                        i == 0 ? "rect" : "circle", -4 + 2 * i);
  return "(footprint \"Conn_1x05\" (version 20211014) (generator pcbnew)\n  (layer \"F.Cu\")\n"
         "  (fp_circle (center -5.6 0) (end -5.4 0) (layer \"F.SilkS\") (width 0.2) (fill solid))\n"
         "  (fp_rect (start -5.25 -1.75) (end 5.25 1.75) (layer \"F.CrtYd\") (width 0.05))\n"
         "  (fp_rect (start -5 -1.5) (end 5 1.5) (layer \"F.Fab\") (width 0.1))\n" +
         pads + ")\n";
}

std::string connector_symbol(const std::string& name) {
  std::string pins;
  // Five passive pins are placed on the left at x -5.08, from y 5.08 down to -5.08 in steps of
  // 2.54.
  for (int i = 1; i <= 5; ++i)
    pins += fmt::format("      (pin passive line (at -5.08 {} 0) (length 3.81) (name \"Pin_{}\" (effects (font (size 1.27 1.27)))) "
                        "(number \"{}\" (effects (font (size 1.27 1.27)))))\n",
                        5.08 - (i - 1) * 2.54, i, i);
  return fmt::format(
      "(kicad_symbol_lib (version 20211014) (generator test)\n  (symbol \"{0}\" (in_bom yes) (on_board yes)\n"
      "    (symbol \"{0}_1_1\"\n      (rectangle (start -1.27 6.35) (end 1.27 -6.35) (stroke (width 0.254)) (fill (type background)))\n"
      "{1}    )\n  )\n)\n",
      name, pins);
}

}  // namespace pw::test
