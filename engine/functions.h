// The engine's C functions that the library binds, in binding order, each
// with the library whose handle serves its lookup. Every entry must be
// present in an engine folder, including the few nothing calls yet.
#pragma once

// Each entry expands as X(function, library), where X is a two-argument macro supplied by whoever
// expands the list, so code built from one expansion stays in step with every other, such as the
// Api members called by name elsewhere, like api.llama_decode. The second argument is a bare
// token, one of llama, ggml or ggml_base, so any X must accept all three. Every line but the last
// ends in a backslash, so an entry appended at the end needs one added to the line before it.
#define VELLORAN_LLM_FUNCTIONS(X)               \
  X(llama_backend_init, llama)                  \
  X(llama_supports_gpu_offload, llama)          \
  X(ggml_backend_dev_count, ggml)               \
  X(ggml_backend_dev_get, ggml)                 \
  X(ggml_backend_dev_type, ggml_base)           \
  X(ggml_backend_dev_backend_reg, ggml_base)    \
  X(ggml_backend_reg_name, ggml_base)           \
  X(ggml_backend_dev_description, ggml_base)    \
  X(ggml_backend_dev_memory, ggml_base)         \
  X(ggml_backend_load, ggml)                    \
  X(llama_model_default_params, llama)          \
  X(llama_model_load_from_file, llama)          \
  X(llama_model_free, llama)                    \
  X(llama_context_default_params, llama)        \
  X(llama_init_from_model, llama)               \
  X(llama_free, llama)                          \
  X(llama_n_ctx, llama)                         \
  X(llama_n_ctx_seq, llama)                     \
  X(llama_model_get_vocab, llama)               \
  X(llama_model_n_embd, llama)                  \
  X(llama_vocab_n_tokens, llama)                \
  X(llama_get_logits_ith, llama)                \
  X(llama_tokenize, llama)                      \
  X(llama_token_to_piece, llama)                \
  X(llama_vocab_is_eog, llama)                  \
  X(llama_batch_get_one, llama)                 \
  X(llama_decode, llama)                        \
  X(llama_get_memory, llama)                    \
  X(llama_memory_clear, llama)                  \
  X(llama_memory_seq_rm, llama)                 \
  X(llama_memory_seq_cp, llama)                 \
  X(llama_memory_seq_keep, llama)               \
  X(llama_memory_seq_pos_min, llama)            \
  X(llama_batch_init, llama)                    \
  X(llama_batch_free, llama)                    \
  X(llama_sampler_chain_default_params, llama)  \
  X(llama_sampler_chain_init, llama)            \
  X(llama_sampler_chain_add, llama)             \
  X(llama_sampler_init_top_k, llama)            \
  X(llama_sampler_init_top_p, llama)            \
  X(llama_sampler_init_temp, llama)             \
  X(llama_sampler_init_dist, llama)             \
  X(llama_sampler_init_greedy, llama)           \
  X(llama_sampler_sample, llama)                \
  X(llama_sampler_free, llama)
