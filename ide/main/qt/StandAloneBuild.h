#pragma once
// The IDE's "Stand Alone Program" command: compile the main source and write
// it as a stand-alone program beside it, then start that program.
namespace atov::ide {

struct IdeContext;

void BuildStandAloneProgram(IdeContext& w);

} // namespace atov::ide
