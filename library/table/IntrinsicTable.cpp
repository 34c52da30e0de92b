/*
 * Holds the table of intrinsics by slot number and answers queries on it: whether a slot is used,
 * its result and argument type letters, its prototype, a lookup by name and the text of the "code"
 * declarations. Each entry's ArgTypes string is a result letter, a ':' and one letter per
 * argument, which RenderSignature turns into type words; GetProtoType builds the readable
 * prototype from the entry's result, name and argument text instead. buildSection writes the used
 * slots of one group, real or not, as "name=number," entries in tab-aligned columns with CR LF
 * line ends, each alias right after its intrinsic, and GetCodeDeclaration joins the two groups.
 */
#include "library/table/IntrinsicTable.h"
#include "platform/NoCase.h"

#include <cctype>

namespace atov {

// Slot contents: number, real group, used, name, result, arguments, signature.
// The comment names the routine that runs the intrinsic.
const std::array<TIntrinInfo, IntCnt> IntrinArray = {{
    {0, false, true, "Abs", "int", "value", "I:I"}, // ABSFUN
    {1, false, true, "Ran", "int", "value", "I:I"}, // RANFUN
    {2, false, true, "Rem", "int", "expression", "I:I"}, // REMFUN
    {3, false, true, "Reserve", "address", "value", "A:I"}, // RESERV
    {4, false, true, "Swap", "int", "value", "I:I"}, // SWAPFUN
    {5, false, true, "Extend", "int", "value", "I:I"}, // EXTEN
    {6, false, true, "Restart", "", "", "V:"}, // RESTRT
    {7, false, true, "ChIn", "int", "device", "I:I"}, // CHIN
    {8, false, true, "ChOut", "", "device, byte", "V:IA"}, // CHOUT
    {9, false, true, "CrLf", "", "device", "V:I"}, // SKIP
    {10, false, true, "IntIn", "int", "device", "I:I"}, // INTIN
    {11, false, true, "IntOut", "", "device, value", "V:II"}, // INTOUT
    {12, false, true, "Text", "", "device, address", "V:IA"}, // TEXT
    {13, false, true, "OpenI", "", "device", "V:I"}, // IDEVIN
    {14, false, true, "OpenO", "", "device", "V:I"}, // ODEVIN
    {15, false, true, "Close", "", "device", "V:I"}, // ODEVCL
    {16, false, true, "Abort", "", "", "V:"}, // AbortProg
    {17, false, true, "Trap", "", "integer", "V:I"}, // TRAP
    {18, false, true, "Free", "int", "", "I:"}, // SPACE
    {19, false, true, "Rerun", "boolean", "", "I:"}, // RERUN
    {20, false, true, "GetHp", "address", "", "A:"}, // TSTHP
    {21, false, true, "SetHp", "", "address", "V:I"}, // SETHP
    {22, false, true, "GetErr", "int", "", "I:"}, // GETERR
    {23, false, true, "Cursor", "", "X, Y", "V:II"}, // CURSOR
    {24, false, true, "FSet", "", "handle, mode", "V:II"}, // FSET
    {25, false, true, "SetRun", "", "boolean", "V:I"}, // SETRUN
    {26, false, true, "HexIn", "int", "device", "I:I"}, // HEXI
    {27, false, true, "HexOut", "", "device, value", "V:II"}, // HEXO
    {28, false, true, "Chain", "", "\"path\\filename.ext\"", "V:A"}, // CHAIN
    {29, false, true, "FOpen", "handle", "FilePath, mode", "I:AI"}, // FOPEN
    {30, false, true, "Write", "", "drive, sector, buffer, size", "V:IIII"}, // FWRITE
    {31, false, true, "Read", "", "drive, sector, buffer, size", "V:IIII"}, // FREAD
    {32, false, true, "FClose", "", "handle", "V:I"}, // FCLOSE
    {33, false, true, "ChkKey", "boolean", "", "I:"}, // CHKKEY
    {34, false, true, "SoftInt", "", "interrupt", "V:I"}, // SFTINT
    {35, false, true, "GetReg", "address", "", "A:"}, // GETREG
    {36, false, true, "Blit", "", "srcseg, srcoff, desseg, desoff, size", "V:IIIII"}, // BLKTRN
    {37, false, true, "Peek", "int", "segment, offset", "I:II"}, // PEEK
    {38, false, true, "Poke", "", "segment, offset, value", "V:III"}, // POKE
    {39, false, true, "Sound", "", "volume, duration, frequency", "V:III"}, // SOUND
    {40, false, true, "Clear", "", "", "V:"}, // VCLEAR
    {41, false, true, "Point", "", "X, Y, color", "V:III"}, // DOT
    {42, false, true, "Line", "", "X, Y, color", "V:III"}, // LINE
    {43, false, true, "Move", "", "X, Y", "V:II"}, // MOVE
    {44, false, true, "ReadPix", "color", "X, Y", "I:II"}, // REDDOT
    {45, false, true, "SetVid", "", "mode", "V:I"}, // SETVID
    {46, true, true, "RlRes", "real", "size", "R:I"}, // FLRES
    {47, true, true, "RlIn", "real", "device", "R:I"}, // FLIN
    {48, true, true, "RlOut", "", "device, real", "V:IR"}, // FLOUT
    {49, true, true, "Float", "real", "integer", "R:I"}, // FLTFUN
    {50, false, true, "Fix", "int", "real", "I:R"}, // FIXFUN
    {51, true, true, "RlAbs", "real", "real", "R:R"}, // FLABS
    {52, true, true, "Format", "", "integer, integer", "V:II"}, // FMTFUN
    {53, true, true, "Sqrt", "real", "real", "R:R"}, // FLSQRT
    {54, true, true, "Ln", "real", "real", "R:R"}, // FLLN
    {55, true, true, "Exp", "real", "real", "R:R"}, // FLEXP
    {56, true, true, "Sin", "real", "real", "R:R"}, // FLSIN
    {57, true, true, "ATan2", "real", "Y, X", "R:RR"}, // FLAT2
    {58, true, true, "Mod", "real", "real, real", "R:RR"}, // FLMOD
    {59, true, true, "Log", "real", "real", "R:R"}, // FLLOG
    {60, true, true, "Cos", "real", "real", "R:R"}, // FLCOS
    {61, true, true, "Tan", "real", "real", "R:R"}, // FLTAN
    {62, true, true, "ASin", "real", "real", "R:R"}, // FLASIN
    {63, true, true, "ACos", "real", "real", "R:R"}, // FLACOS
    {64, true, true, "Floor", "real", "real", "R:R"}, // FloorFunction
    {65, true, true, "Ceil", "real", "real", "R:R"}, // CeilFunction
    {66, true, true, "Pow", "real", "base,exp", "R:RR"}, // PowerFunction
    {67, false, true, "ExtJmp", "", "segment, offset", "V:II"}, // EXTJMP
    {68, false, true, "ExtCal", "", "segment, offset", "V:II"}, // EXTCAL
    {69, false, true, "Attrib", "", "colors", "V:I"}, // SETATT
    {70, false, true, "SetWind", "", "X0, Y0, X1, Y1, mode, fill", "V:IIIIII"}, // SETWND
    {71, false, true, "RawText", "", "device, address", "V:II"}, // RAWTXT
    {72, false, true, "Hilight", "", "X0, Y0, X1, Y1, attribute", "V:IIIII"}, // HLIGHT
    {73, false, true, "Malloc", "address", "paragraphs", "A:I"}, // MALLOC
    {74, false, true, "Release", "", "address", "V:I"}, // RELEAS
    {75, false, true, "TrapC", "", "boolean", "V:I"}, // TRAPC
    {76, false, true, "TestC", "boolean", "", "I:"}, // TESTC
    {77, false, true, "Equip", "address", "", "A:"}, // GETEQP
    {78, false, true, "Shrink", "", "value", "V:I"}, // SHRINK
    {79, false, true, "RanSeed", "", "seed", "V:I"}, // RANSEED
    {80, false, true, "Irq", "", "enable", "V:I"}, // IRQ
    {81, false, true, "CloseOnTerminate", "", "boolean", "V:I"}, // SetCloseOnTerminate
    {82, false, true, "GetTime", "int", "", "I:"}, // GetTime
    {83, false, true, "Backup", "", "", "V:"}, // Backup
    {84, false, true, "SetHexDigits", "", "digits", "V:I"}, // SetHexDigits
    {85, false, true, "ReallocMem", "address", "?", "A:II"}, // ReallocMem
    {86, false, false, "?", "", "?", ""},
    {87, false, false, "?", "", "?", ""},
    {88, false, true, "ShowCursor", "", "Visible", "V:I"}, // ShowCursor
    {89, false, true, "GetCursorInfo", "", "addr X, addr Y; addr Info", "V:iii"}, // GetCursorInfo
    {90, false, true, "CommandLine", "boolean", "Inx,String,MaxLen", "I:IAI"}, // GetCommandLine
    {91, false, true, "GetFileInfo", "", "Handle, addr Size", "V:Ii"}, // GetFileInfo
    {92, false, true, "GetPathInfo", "", "Drive,String,MaxLen", "V:IAI"}, // GetPathInfo
    {93, false, true, "SetPathInfo", "", "Path", "V:A"}, // SetPathInfo
    {94, false, true, "DelayUS", "", "MS", "V:I"}, // DelayUS
    {95, false, true, "GetParams", "int", "MainType,SubType", "I:II"}, // GetParams
    {96, false, true, "SetParams", "", "MainType,SubType,Value", "V:III"}, // SetParams
    {97, false, false, "?", "", "?", ""},
    {98, false, true, "GetKeyState", "Int", "Key", "I:I"}, // GetKeyState
    {99, false, true, "SetCharAttrib", "", "X,Y,C", "V:III"}, // SetCharAttrib
    {100, false, true, "CursorChar", "int", "X,Y", "I:II"}, // CursorChar
    {101, false, true, "DelayMS", "", "Milliseconds", "V:I"}, // DelayMS
    {102, false, true, "MulDiv", "int", "X,Y,Z", "I:III"}, // MultiplyDivide
    {103, false, true, "GetSysTime", "", "GMT,addr Year,addr Month,addr Day,addr WeekDay, addr Hour,addr Min,addr Sec,addr MS", "V:Iiiiiiiii"}, // GetDateTime
    {104, false, true, "GetScanCode", "int", "addr RawCode,addr VirtualCode,addr BIOSCode, Wait", "I:iiiI"}, // GetScancode
    {105, false, true, "GetMouseState", "", "addr State, addr X, addr Y", "V:iii"}, // GetMouseState
    {106, false, true, "GetLastKey", "int", "Clear", "I:I"}, // GetLastKey
    {107, false, true, "GetVideoMode", "int", "", "I:"}, // GetVideoMode
    {108, false, true, "SetPalette", "", "Inx,R,G,B", "V:IIII"}, // SetPalette
    {109, false, true, "TimeSlice", "", "Delay", "V:I"}, // TimeSlice
    {110, false, true, "AllocateBitmap", "int", "", "I:"}, // AllocateBitmap
    {111, false, true, "DeAllocBitmap", "", "Handle", "V:I"}, // DeAllocateBitmap
    {112, false, true, "LoadBitmap", "", "Handle,Filename", "V:IA"}, // LoadBitmap
    {113, false, true, "SaveBitmap", "", "Handle,Filename", "V:IA"}, // SaveBitmap
    {114, false, true, "CopyImage", "", "SourceHandle,SX1,SY1,SX2,SY2, DestHandle,DX1,DY1,DX2,DY2", "V:IIIIIIIIII"}, // CopyImage
    {115, false, true, "PaintImage", "", "SourceHandle,DestHandle,X,Y", "V:IIII"}, // PaintImage
    {116, false, true, "SetCopyMode", "", "Mode,Alpha,R,G,B", "V:IIIII"}, // SetCopyMode
    {117, false, true, "GetBitmapSize", "", "Handle,addr Width,addr Height", "V:Iii"}, // GetBitmapSize
    {118, false, true, "SetBitmapSize", "", "Handle,Width,Height", "V:III"}, // SetBitmapSize
    {119, false, true, "SetPixel", "", "Handle,X,Y,Red,Green,Blue", "V:IIIIII"}, // SetPixel
    {120, false, true, "GetPixel", "", "Handle,X,Y,addr Red,addr Green,addr Blue", "V:IIIiii"}, // GetPixel
    {121, false, true, "ClearImage", "", "Handle,R,G,B", "V:IIII"}, // ClearImage
    {122, false, true, "DrawCircle", "", "Handle,X,Y,Radius", "V:IIII"}, // DrawCircle
    {123, false, true, "DrawEllipse", "", "Handle,X1,Y1,X2,Y2", "V:IIIII"}, // DrawEllipse
    {124, false, true, "DrawRectangle", "", "Handle,X1,Y1,X2,Y2", "V:IIIII"}, // DrawRectangle
    {125, false, true, "MoveTo", "", "Handle,X,Y", "V:III"}, // MoveTo
    {126, false, true, "Lineto", "", "Handle,X,Y", "V:III"}, // Lineto
    {127, false, true, "Polyline", "", "Handle,Mode,addr Points, Count", "V:IIiI"}, // Polyline
    {128, false, true, "GetPenPos", "", "Handle,addr X,addr Y", "V:Iii"}, // GetPenPosition
    {129, false, true, "SetFill", "", "Handle,Mode,R,G,B", "V:IIIII"}, // SetFill
    {130, false, true, "SetPen", "", "Handle,Mode,Width,Style,R,G,B", "V:IIIIIII"}, // SetPen
    {131, false, true, "TextOut", "", "Handle,X,Y,Text", "V:IIIA"}, // TextOut
    {132, false, true, "SetFontFace", "", "Handle,FaceName", "V:II"}, // SetFontFace
    {133, false, true, "SetFontColor", "", "Handle,R,G,B", "V:IIII"}, // SetFontColor
    {134, false, true, "SetFontStyle", "", "Handle,Size,Bold,Italic,Underline,Strike", "V:IIIIII"}, // SetFontStyle
    {135, false, true, "GetFontInfo", "address", "Handle,String", "A:IA"}, // GetFontInfo
    {136, false, true, "CopyFont", "", "ToHandle,FromHandle", "V:II"}, // CopyFont
    {137, false, false, "?", "", "?", ""},
    {138, false, true, "SetBorderColor", "", "R,G,B", "V:III"}, // SetBorderColor
    {139, false, true, "EnableRefresh", "", "Enabled", "V:I"}, // EnableRefresh
    {140, false, true, "PlaySoundFile", "", "Filename", "V:A"}, // PlaySoundFile
    {141, false, true, "PlaySoundData", "", "Data,Size,Chans,Bits,DataPerSec,Align,Wait", "V:IIIIIII"}, // PlaySoundData
    {142, false, true, "AbortSound", "", "", "V:"}, // AbortSound
    {143, false, true, "GetSoundStatus", "int", "", "I:"}, // GetSoundStatus
    {144, false, false, "", "", "?", ""},
    {145, false, true, "PrintImage", "", "SourceHandle,Left,Top,Right,Bottom", "V:IIIII"}, // PrintImage
    {146, false, true, "SetScreenScale", "", "ScaleFactor", "V:R"}, // SetScreenScale
    {147, false, true, "GetScreenScale", "real", "?", "R:"}, // GetScreenScale
    {148, false, true, "GetSysMetrics", "int", "MetricType", "I:I"}, // GetSysMetrics
    {149, false, false, "", "", "?", ""},
    {150, false, true, "Enable3DViewer", "", "Enable", "V:I"}, // Enable3DViewer
    {151, false, true, "Set3DWindow", "", "Left,Top,Width,Height", "V:IIII"}, // Set3DWindow
    {152, false, true, "Set3DRenderMode", "", "Handle,Item,Mode", "V:III"}, // Set3DRenderMode
    {153, false, true, "Add3DObject", "int", "Parent,ObjType,Name", "I:IIA"}, // Add3DObject
    {154, false, true, "Delete3DObject", "", "Handle", "V:I"}, // Delete3DObject
    {155, false, true, "Position3DObject", "", "Handle,X,Y,Z", "V:IRRR"}, // Position3DObject
    {156, false, true, "Rotate3DObject", "", "Handle,Pitch,Yaw,Roll", "V:IRRR"}, // Rotate3DObject
    {157, false, true, "Add3DTriangle", "", "Handle,X1,Y1,Z1, X2,Y2,Z2, X3,Y3,Z3,Color", "V:IRRRRRRRRRI"}, // Add3DTriangle
    {158, false, true, "Add3DRectangle", "", "Handle,X1,Y1,Z1, X2,Y2,Z2, X3,Y3,Z3, X4,Y4,Z4, Color", "V:IRRRRRRRRRRRRI"}, // Add3DRectangle
    {159, false, true, "Add3DLine", "", "Handle,X1,Y1,Z1, X2,Y2,Z2, Width, Color", "V:IRRRRRRII"}, // Add3DLine
    {160, false, false, "", "", "?", ""},
    {161, false, true, "Update3DViewer", "", "", "V:"}, // Update3DViewer
    {162, false, true, "Set3DNormals", "", "Handle,CreaseAngle", "V:IR"}, // Set3DNormals
    {163, false, true, "Clear3DData", "", "Handle", "V:I"}, // Clear3DData
    {164, false, true, "Get3DViewerInfo", "int", "InfoIndex", "I:I"}, // Get3DViewerInfo
    {165, false, true, "Set3DBackColor", "", "Color", "V:I"}, // Set3DBackColor
    {166, false, true, "Reset3DTransforms", "", "Handle", "V:I"}, // Reset3DTransforms
    {167, false, true, "Set3DAmbient", "", "Color", "V:I"}, // Set3DAmbient
    {168, false, true, "Get3DCount", "int", "Handle,Index", "I:II"}, // Get3DCount
    {169, false, true, "Set3DItemColor", "", "Handle,Index,C1,C2,C3", "V:IIIII"}, // Set3DItemColor
    {170, false, true, "RGBToColor", "int", "R,G,B,A", "I:IIII"}, // RGBToColor
    {171, false, true, "Set3DLights", "", "Index,Enable,Mode,X,Y,Z,Color", "V:IIIRRRI"}, // Set3DLights
    {172, false, true, "Set3DObjectColor", "", "Handle,Color", "V:II"}, // Set3DObjectColor
    {173, false, true, "Set3DObjectAlpha", "", "Handle,Enable,DepthCheck,BackBlend,Flags,Trans", "V:IIIIIR"}, // Set3DObjectAlpha
    {174, false, true, "Set3DBackground", "", "BMHandle,Enable,PosX,PosY,PosZ,ScaleX,ScaleY", "V:IIRRRRR"}, // Set3DBackground
    {175, false, true, "Load3DFile", "", "Filename", "V:A"}, // Load3DFile
    {176, false, true, "Save3DFile", "", "Filename", "V:A"}, // Save3DFile
    {177, false, true, "FitTo3DWindow", "", "Handle,Index;", "V:II"}, // FitTo3DWindow
    {178, false, true, "Copy3DObjects", "", "ToObj,FromObj", "V:II"}, // Copy3DObjects
    {179, false, true, "Test3DHit", "boolean", "X,Y, addr Handle, addr TriIndex", "I:IIii"}, // Test3DHit
    {180, false, true, "Mouse3DControl", "", "Enable,AutoUpdate,AutoAnimate", "V:III"}, // Mouse3DControl
    {181, false, true, "Set3DText", "", "Handle,String,Depth", "V:IAR"}, // Set3DText
    {182, false, true, "Get3DObjectInfo", "", "Handle,addr Parent,addr ObjType", "V:Iii"}, // Get3DObjectInfo
    {183, false, true, "Scale3DObject", "", "Handle,X,Y,Z", "V:IRRR"}, // Scale3DObject
    {184, false, true, "Set3DTexture", "", "Handle, Mode, SubMode, addr BMHandles, BMPCount", "V:IIIiI"}, // Set3DTexture
    {185, false, true, "Set3DTextureParams", "", "Handle, VarIndex, X,Y,Z,W", "V:IIRRRR"}, // Set3DTextureParams
    {186, false, true, "Set3DTextureFlags", "", "Handle, VarIndex, Enable", "V:III"}, // Set3DTextureFlags
    {187, false, true, "Set3DViewerMode", "", "Item,Mode", "V:II"}, // Set3DViewerMode
    {188, false, true, "Get3DObjPosRot", "", "Handle, addr X, addr Y, addr Z, addr Pitch, addr Yaw, addr Roll", "V:Irrrrrr"}, // Get3DObjPosRot
    {189, false, true, "Set3DObjectData", "", "Handle,addr Array,Count,Color,Width", "V:IrIII"}, // Set3DObjectData
    {190, false, true, "Orient3DObject", "", "Handle,Mode,DirX,DirY,DirZ,UpX,UpY,UpZ", "V:IIRRRRRR"}, // Orient3DObject
    {191, false, true, "Set3DMaterials", "", "Handle,Mode,Color", "V:III"}, // Set3DMaterials
    {192, false, true, "Show3DNormals", "", "Handle,Enable", "V:II"}, // Show3DNormals
    {193, false, true, "Get3DListHandle", "int", "ParentFrame,ListType,Index", "I:III"}, // Get3DListHandle
    {194, false, true, "Set3DStrokeText", "", "Handle, UsePos, Text, PosX, PosY, PosZ, Scale, Color", "V:IIARRRRI"}, // Set3DStrokeText
    {195, false, true, "Get3DObjectName", "", "Handle, Name, MaxLength", "V:IAI"}, // Get3DObjectName
    {196, false, false, "", "", "?", ""},
    {197, false, false, "", "", "?", ""},
    {198, false, false, "", "", "?", ""},
    {199, false, false, "", "", "?", ""},
    {200, false, true, "GetKeyboardParams", "", "addr Delay, addr Speed", "V:ii"}, // GetKeyboardParams
    {201, false, true, "SetKeyboardParams", "", "Delay, Speed", "V:II"}, // SetKeyboardParams
    {202, false, false, "", "", "?", ""},
    {203, false, false, "", "", "?", ""},
    {204, false, false, "", "", "?", ""},
    {205, false, false, "", "", "?", ""},
    {206, false, false, "", "", "?", ""},
    {207, false, false, "", "", "?", ""},
    {208, false, false, "", "", "?", ""},
    {209, false, false, "", "", "?", ""},
    {210, false, false, "", "", "?", ""},
    {211, false, false, "", "", "?", ""},
    {212, false, false, "", "", "?", ""},
    {213, false, false, "", "", "?", ""},
    {214, false, false, "", "", "?", ""},
    {215, false, false, "", "", "?", ""},
    {216, false, false, "", "", "?", ""},
    {217, false, false, "", "", "?", ""},
    {218, false, false, "", "", "?", ""},
    {219, false, false, "", "", "?", ""},
    {220, false, false, "", "", "?", ""},
    {221, false, false, "", "", "?", ""},
    {222, false, false, "", "", "?", ""},
    {223, false, false, "", "", "?", ""},
    {224, false, false, "", "", "?", ""},
    {225, false, false, "", "", "?", ""},
    {226, false, false, "", "", "?", ""},
    {227, false, false, "", "", "?", ""},
    {228, false, false, "", "", "?", ""},
    {229, false, false, "", "", "?", ""},
    {230, false, false, "", "", "?", ""},
    {231, false, false, "", "", "?", ""},
    {232, false, false, "", "", "?", ""},
    {233, false, false, "", "", "?", ""},
    {234, false, false, "", "", "?", ""},
    {235, false, false, "", "", "?", ""},
    {236, false, false, "", "", "?", ""},
    {237, false, false, "", "", "?", ""},
    {238, false, false, "", "", "?", ""},
    {239, false, false, "", "", "?", ""},
    {240, false, false, "", "", "?", ""},
    {241, false, false, "", "", "?", ""},
    {242, false, false, "", "", "?", ""},
    {243, false, false, "", "", "?", ""},
    {244, false, false, "", "", "?", ""},
    {245, false, false, "", "", "?", ""},
    {246, false, false, "", "", "?", ""},
    {247, false, false, "", "", "?", ""},
    {248, false, false, "", "", "?", ""},
    {249, false, false, "", "", "?", ""},
    {250, false, false, "", "", "?", ""},
    {251, false, false, "", "", "?", ""},
    {252, false, false, "", "", "?", ""},
    {253, false, false, "", "", "?", ""},
    {254, false, false, "", "", "?", ""},
    {255, false, false, "", "", "?", ""},
}};

// Gives slot 33 the second name KeyHit; buildSection writes it after ChkKey and IntrinsicHelp
// accepts it, while NameToIntrinNumber does not consider it.
const std::array<TIntrinAlias, 1> IntrinAlias = {{{33, "KeyHit"}}};

namespace {

// 'A' is written as int like 'I'; the lowercase letters are addr arguments and carry '@', so
// "V:Iii" renders as "(void:int,@int,@int)". Any other letter gives "?".
const char* renderLetter(char c)
{
    switch (c) {
    case 'I':
    case 'A':
        return "int";
    case 'R':
        return "real";
    case 'V':
        return "void";
    case 'i':
    case 'a':
        return "@int";
    case 'r':
        return "@real";
    default:
        return "?";
    }
}

// Column reached after appending `text` to a line that stands at `col`
// (tab width 8).
int advanceColumn(int col, std::string_view text)
{
    // A tab moves to the next multiple of 8, so column 13 becomes 16 and column 16 becomes 24; any
    // other character adds one.
    for (char c : text)
        col = (c == '\t') ? (col / 8 + 1) * 8 : col + 1;
    return col;
}

// Gives "Abs=0", or with proto "Abs(int:int)=0"; a slot without arguments such as Restart gives
// "Restart(void:)=6".
std::string makeEntry(const TIntrinInfo& info, const char* name, bool proto)
{
    std::string e = name;
    if (proto)
        e += RenderSignature(info.ArgTypes);
    e += '=';
    e += std::to_string(info.Inx);
    return e;
}

// Lays entries out in up to three columns per line, at columns 8, 32 and 56. The first entry of a
// line starts after one tab at column 8, later ones are padded with tabs to 32, or to 56 when the
// line is already past 32, and a line that has reached column 56 is written out before the next
// entry. Slots that are unused or of the other group are left out, and the last comma becomes the
// list's ';'.
std::string buildSection(bool real, bool proto)
{
    std::string section = real ? "code real\r\n" : "code\r\n";
    std::string line;
    int col = 0;
    for (const TIntrinInfo& info : IntrinArray) {
        // Unused slots, with "?" or empty names, never appear, and each slot goes only to the
        // section its Real flag names.
        if (!info.Used || info.Real != real)
            continue;
        std::string entry = makeEntry(info, info.Name, proto) + ",";
        // The alias entry starts with a tab so it lands on the next tab stop; advanceColumn counts
        // that tab when the column is updated.
        for (const TIntrinAlias& alias : IntrinAlias)
            if (alias.Inx == info.Inx)
                entry += "\t" + makeEntry(info, alias.Name, proto) + ",";
        // The test runs before padding, so an entry never starts past column 56: after "\tAbs=0,"
        // at column 14 the next one is padded to 32, and one ending at 38 is padded to 56.
        if (!line.empty() && col >= 56) {
            section += line + "\r\n";
            line.clear();
        }
        if (line.empty()) {
            // A new line starts with one tab, which puts the entry at column 8.
            line = "\t";
            col = 8;
        } else {
            // A line that ran past 32 skips the middle column and pads straight to 56.
            const int target = col < 32 ? 32 : 56;
            while (col < target) {
                line += '\t';
                // Each tab moves to the next multiple of 8, matching advanceColumn: from column 14
                // three tabs reach 16, 24 and 32.
                col = (col / 8 + 1) * 8;
            }
        }
        line += entry;
        col = advanceColumn(col, entry);
    }
    // The last line gets no CR LF here; GetCodeDeclaration puts one between the two sections.
    section += line;
    // Trim blanks and control characters from both ends.
    std::size_t b = 0, e = section.size();
    // Removes every byte up to the blank, which includes tabs, CR and LF, from both ends.
    while (b < e && static_cast<unsigned char>(section[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(section[e - 1]) <= ' ')
        --e;
    section = section.substr(b, e - b);
    // Turns the last entry's comma into the ';' that ends the list; a group with no used slots
    // leaves just "code" or "code real" with no ';'.
    if (!section.empty() && section.back() == ',')
        section.back() = ';';
    return section;
}

} // namespace

// The bounds test comes before the array index; unused slots count as not in use.
bool IntrinsicInUse(int Index)
{
    return Index >= 0 && Index < IntCnt && IntrinArray[Index].Used;
}

// The result letter is the first ArgTypes character ('I', 'A', 'R' or 'V'); 0 for a slot out of
// range or unused.
char IntrinsicResultLetter(int Index)
{
    if (!IntrinsicInUse(Index))
        return 0;
    return IntrinArray[Index].ArgTypes[0];
}

// "I:IAI" gives "IAI"; a slot without arguments ("V:") and an unused slot both give an empty view,
// so IntrinsicInUse tells them apart.
std::string_view IntrinsicArgLetters(int Index)
{
    if (!IntrinsicInUse(Index))
        return {};
    std::string_view t = IntrinArray[Index].ArgTypes;
    const auto colon = t.find(':');
    return colon == std::string_view::npos ? std::string_view{} : t.substr(colon + 1);
}

// Built from the entry's result, name and argument text rather than its type letters: slot 102
// gives "int:=MulDiv(X,Y,Z);", or "MulDiv(X,Y,Z);" without the result, and Restart gives
// "Restart;". An unused or out-of-range slot gives "?".
std::string GetProtoType(int Index, bool DoResult)
{
    if (!IntrinsicInUse(Index))
        return "?";
    const TIntrinInfo& info = IntrinArray[Index];
    std::string s;
    // Entries with an empty result text get no "... :=" prefix even when DoResult asks for it.
    if (DoResult && info.RetType[0] != '\0') {
        s += info.RetType;
        s += ":=";
    }
    s += info.Name;
    if (info.ArgStr[0] != '\0') {
        s += '(';
        s += info.ArgStr;
        s += ')';
    }
    s += ';';
    return s;
}

void GetPrototypeList(std::vector<TPrototypeLine>& SL)
{
    // The list is cleared first and refilled with the used slots in number order, without results.
    SL.clear();
    for (const TIntrinInfo& info : IntrinArray)
        if (info.Used)
            SL.push_back({GetProtoType(info.Inx, false), info.Inx});
}

std::string NameToProtoType(std::string_view Name)
{
    // Unknown names, aliases among them, give an empty string.
    const int n = NameToIntrinNumber(Name);
    return n < 0 ? std::string() : GetProtoType(n, true);
}

int NameToIntrinNumber(std::string_view Name)
{
    // Case-insensitive linear scan over used slots; the first match wins, and unused slots never
    // match even by their "?" name.
    for (const TIntrinInfo& info : IntrinArray)
        if (info.Used && EqualNoCase(info.Name, Name))
            return info.Inx;
    return -1;
}

std::string RenderSignature(std::string_view ArgTypes)
{
    // "I:IAI" gives "(int:int,int,int)", an empty string gives "(:)", and a string without ':'
    // gives only the result, as in "(int:)".
    std::string s = "(";
    if (!ArgTypes.empty())
        s += renderLetter(ArgTypes[0]);
    s += ':';
    const auto colon = ArgTypes.find(':');
    if (colon != std::string_view::npos) {
        for (std::size_t i = colon + 1; i < ArgTypes.size(); ++i) {
            // Commas go between argument words only, never before the first.
            if (i > colon + 1)
                s += ',';
            s += renderLetter(ArgTypes[i]);
        }
    }
    s += ')';
    return s;
}

std::string GetCodeDeclaration(bool Proto)
{
    // The non-real section comes first, then CR LF, then the section that starts with "code real".
    return buildSection(false, Proto) + "\r\n" + buildSection(true, Proto);
}

void GetCodeDeclaration(std::string& S, bool Proto)
{
    // Fills S with the same text as the overload that returns it, replacing whatever S held.
    S = GetCodeDeclaration(Proto);
}

} // namespace atov
