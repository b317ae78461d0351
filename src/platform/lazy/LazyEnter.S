/* The common first-call path of the lazy stubs (cmake/LazyLibraries.cmake): a stub's
   resolver arrives here with its library's descriptor in %r10 and the function's index
   in %r11d, the caller's arguments still in their registers and on the stack. They are
   kept while the library is loaded and the slot filled, then the call goes on to the
   real function as if it had been called directly. */
  .section .note.GNU-stack,"",@progbits
  .text
  .globl arstage_lazy_enter
  .hidden arstage_lazy_enter
  .type arstage_lazy_enter,@function
  .p2align 4
arstage_lazy_enter:
  pushq %rbp
  movq %rsp, %rbp
  subq $192, %rsp
  andq $-16, %rsp
  movq %rdi, 0(%rsp)
  movq %rsi, 8(%rsp)
  movq %rdx, 16(%rsp)
  movq %rcx, 24(%rsp)
  movq %r8, 32(%rsp)
  movq %r9, 40(%rsp)
  movq %rax, 48(%rsp)
  movaps %xmm0, 64(%rsp)
  movaps %xmm1, 80(%rsp)
  movaps %xmm2, 96(%rsp)
  movaps %xmm3, 112(%rsp)
  movaps %xmm4, 128(%rsp)
  movaps %xmm5, 144(%rsp)
  movaps %xmm6, 160(%rsp)
  movaps %xmm7, 176(%rsp)
  movq %r10, %rdi
  movl %r11d, %esi
  call arstage_lazy_resolve
  movq %rax, %r11
  movq 0(%rsp), %rdi
  movq 8(%rsp), %rsi
  movq 16(%rsp), %rdx
  movq 24(%rsp), %rcx
  movq 32(%rsp), %r8
  movq 40(%rsp), %r9
  movq 48(%rsp), %rax
  movaps 64(%rsp), %xmm0
  movaps 80(%rsp), %xmm1
  movaps 96(%rsp), %xmm2
  movaps 112(%rsp), %xmm3
  movaps 128(%rsp), %xmm4
  movaps 144(%rsp), %xmm5
  movaps 160(%rsp), %xmm6
  movaps 176(%rsp), %xmm7
  movq %rbp, %rsp
  popq %rbp
  jmp *%r11
  .size arstage_lazy_enter, .-arstage_lazy_enter
