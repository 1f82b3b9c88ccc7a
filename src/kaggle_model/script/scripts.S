    .section .rodata
    .global trovik_model_server_py
    .global trovik_model_server_py_end
    .global trovik_proxy_py
    .global trovik_proxy_py_end
trovik_model_server_py:
    .incbin MODEL_SERVER_PY
trovik_model_server_py_end:
trovik_proxy_py:
    .incbin PROXY_PY
trovik_proxy_py_end:
    .section .note.GNU-stack,"",@progbits
