/*
 * Reads a STEP file with Open CASCADE into a coloured triangle Mesh. module_read_step_mesh
 * silences the kernel's printers, checks that the file exists and turns kernel exceptions into
 * errors. read_and_mesh loads the file with colours into an XCAF document and meshes each free
 * shape with a tolerance scaled to its size. It then walks the leaf nodes face by face, copying
 * each triangle's placed vertices and face colour while extending the mesh bounds.
 */
#include "modules/render3d/render3d_entry.h"

#include <algorithm>
#include <cmath>

#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <Bnd_Box.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Poly_Triangulation.hxx>
#include <RWMesh_FaceIterator.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDocStd_Document.hxx>
#include <TopoDS_Shape.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XCAFPrs_DocumentExplorer.hxx>

#include <fmt/format.h>

namespace pw::render {

namespace {

// Open CASCADE prints its own progress and warnings on standard output,
// which the agent reads line by line; keep them off it.
void silence_kernel_messages() {
  // The printers are removed once per process; later calls return at once.
  static bool done = false;
  if (done) return;
  done = true;
  Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_Printer));
}

// Owns a new XCAF document and closes it when the application allows, on every return path of
// read_and_mesh.
struct Document {
  Handle(XCAFApp_Application) app = XCAFApp_Application::GetApplication();
  Handle(TDocStd_Document) doc;
  Document() { app->NewDocument("MDTV-XCAF", doc); }
  ~Document() {
    if (!doc.IsNull() && app->CanClose(doc) == CDM_CCS_OK) app->Close(doc);
  }
};

Result<Mesh> read_and_mesh(const std::filesystem::path& step_file) {
  Document document;
  STEPCAFControl_Reader reader;
  // Only colours are read; names, layers and properties are switched off.
  reader.SetColorMode(true);
  reader.SetNameMode(false);
  reader.SetLayerMode(false);
  reader.SetPropsMode(false);
  if (reader.ReadFile(step_file.c_str()) != IFSelect_RetDone)
    return Error(fmt::format("{} is not a readable STEP file", step_file.filename().string()));
  if (!reader.Transfer(document.doc))
    return Error(fmt::format("{} holds no shape that could be transferred", step_file.filename().string()));

  Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document.doc->Main());
  TDF_LabelSequence roots;
  shapes->GetFreeShapes(roots);
  // Tolerances relative to the model's size keep small parts smooth and large
  // ones cheap.
  for (Standard_Integer i = 1; i <= roots.Length(); ++i) {
    TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(roots.Value(i));
    if (shape.IsNull()) continue;
    Bnd_Box box;
    BRepBndLib::Add(shape, box);
    if (box.IsVoid()) continue;
    // Example: a shape whose box diagonal is 10 gets a linear deflection of 0.02, and any diagonal
    // below 1 gets the 0.002 floor. The mesher writes its triangulation into the shape's faces,
    // which the explorer below reads, so the mesher object itself is discarded.
    double diagonal = std::sqrt(box.SquareExtent());
    BRepMesh_IncrementalMesh mesher(shape, std::max(diagonal * 0.002, 0.002), false, 0.4, false);
  }

  Mesh mesh;
  for (XCAFPrs_DocumentExplorer nodes(document.doc, XCAFPrs_DocumentExplorerFlags_OnlyLeafNodes); nodes.More();
       nodes.Next()) {
    const XCAFPrs_DocumentNode& node = nodes.Current();
    // Passing the node's location makes NodeTransformed return placed coordinates;
    // TriangleOriented follows the face's orientation.
    for (RWMesh_FaceIterator face(node.RefLabel, node.Location, true, node.Style); face.More(); face.Next()) {
      Rgb colour;
      // A face without a colour keeps Rgb's default.
      if (face.HasFaceColor()) {
        const Quantity_Color& c = face.FaceColor().GetRGB();
        Standard_Real r, g, b;
        c.Values(r, g, b, Quantity_TOC_sRGB);
        colour = {r, g, b};
      }
      for (Standard_Integer t = face.ElemLower(); t <= face.ElemUpper(); ++t) {
        Poly_Triangle tri = face.TriangleOriented(t);
        Triangle out;
        out.colour = colour;
        for (int k = 0; k < 3; ++k) {
          // Poly_Triangle node indices are 1-based.
          gp_Pnt p = face.NodeTransformed(tri.Value(k + 1));
          out.v[k] = {p.X(), p.Y(), p.Z()};
          mesh.bounds.add(out.v[k]);
        }
        mesh.triangles.push_back(out);
      }
    }
  }
  // A file whose shapes yield no triangulated faces fails here.
  if (mesh.triangles.empty())
    return Error(fmt::format("{} holds no surface to draw", step_file.filename().string()));
  return mesh;
}

}  // namespace

Result<Mesh> module_read_step_mesh(const std::filesystem::path& step_file) {
  silence_kernel_messages();
  std::error_code ec;
  // The error_code overload keeps a filesystem error from throwing; the kernel is never reached
  // for a missing file.
  if (!std::filesystem::is_regular_file(step_file, ec))
    return Error(fmt::format("{} does not exist", step_file.string()));
  // The kernel reports broken geometry by throwing.
  try {
    return read_and_mesh(step_file);
  } catch (const Standard_Failure& e) {
    // GetMessageString may be null, so a fallback text is used.
    return Error(fmt::format("{}: the geometry kernel failed: {}", step_file.filename().string(),
                             e.GetMessageString() ? e.GetMessageString() : "unknown failure"));
  } catch (const std::exception& e) {
    return Error(fmt::format("{}: {}", step_file.filename().string(), e.what()));
  }
}


}  // namespace pw::render
