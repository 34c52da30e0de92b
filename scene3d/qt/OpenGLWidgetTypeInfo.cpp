// The C++ type information of QOpenGLWidget, for programs that load the Qt
// OpenGL widgets library on first use (see cmake/DeferredLibraries.cmake).
//
// The viewer widget's own type information names QOpenGLWidget's as its
// base. That is a data object of the library, which the deferred stubs (made
// for functions) cannot stand in for, and which would have the library
// loaded at start. C++ run-times compare type information by its name, so a
// copy made here serves the same: it is what a compiler emits itself for a
// class whose virtual functions are all inline. QOpenGLWidget derives
// publicly and singly from QWidget.
asm(R"(
    .pushsection .data.rel.ro._ZTI13QOpenGLWidget,"aw",@progbits
    .p2align 3
    .globl _ZTI13QOpenGLWidget
    .hidden _ZTI13QOpenGLWidget
    .type _ZTI13QOpenGLWidget, @object
    .size _ZTI13QOpenGLWidget, 24
_ZTI13QOpenGLWidget:
    .quad _ZTVN10__cxxabiv120__si_class_type_infoE+16
    .quad _ZTS13QOpenGLWidget
    .quad _ZTI7QWidget
    .popsection
    .pushsection .rodata._ZTS13QOpenGLWidget,"a",@progbits
    .globl _ZTS13QOpenGLWidget
    .hidden _ZTS13QOpenGLWidget
    .type _ZTS13QOpenGLWidget, @object
    .size _ZTS13QOpenGLWidget, 16
_ZTS13QOpenGLWidget:
    .asciz "13QOpenGLWidget"
    .popsection
)");
