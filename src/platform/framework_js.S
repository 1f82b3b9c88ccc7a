    .section .rodata
    .global trovik_framework_js
    .global trovik_framework_js_end
trovik_framework_js:
    .incbin FRAMEWORK_JS_PATH
trovik_framework_js_end:
    .byte 0
    .section .note.GNU-stack,"",@progbits
