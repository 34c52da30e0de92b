#pragma once
// The IDE's "Stand Alone Program" command: compile the main source and write
// it as a stand-alone program beside it, then start that program.
namespace atov::ide {

class TForm1;

void BuildStandAloneProgram(TForm1& form);

} // namespace atov::ide
