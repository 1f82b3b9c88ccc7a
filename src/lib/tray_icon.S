    .section .rodata
    .global trovik_tray_icon_png
    .global trovik_tray_icon_png_end
trovik_tray_icon_png:
    .incbin TRAY_ICON_PATH
trovik_tray_icon_png_end:
    .section .note.GNU-stack,"",@progbits
