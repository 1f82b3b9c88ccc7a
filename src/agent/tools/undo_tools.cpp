// The undo tool over the run's file snapshots.
#include "agent/tools/tool_family.hpp"
#include "agent/undo/undo_edit.hpp"

namespace trovik::agent {

std::vector<ToolEntry> undo_tools() {
  return {{tool_declaration(
               "undo_edit",
               "Put a file back the way it was before YOUR last change to it: restores the previous contents, or "
               "removes a file you created. Every write_file / edit_file / delete_file is snapshotted automatically "
               "(last 3 days). Pass path to undo one file, or omit it for your most recent change anywhere; call it "
               "again to step further back; list=true shows what can be undone. Use it when an edit turned out wrong "
               "instead of trying to re-type the old text.",
               {{"path", tool_prop("string", "The file to restore.")},
                {"list", tool_prop("boolean", "Only list the undoable changes, don't undo anything.")}}),
           [](ToolContext& ctx, const nlohmann::json& args) { return tool_undo_edit(ctx.source, args); }}};
}

}  // namespace trovik::agent
