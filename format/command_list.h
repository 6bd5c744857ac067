// The command catalogue: every script command with its code and the roles of
// its arguments. The runtime's dispatch table and the scenario assembler are
// both made from this one list, so they cannot disagree.
//
// X(group, index, name, roles, state)
//   code  = group << 16 | index
//   roles = one letter per argument, first argument first (the compiled code
//           pushes them last to first, so a handler pops them in this order):
//     v  a value
//     t  a text reference: a Text.dat offset, a string variable
//        (0x10000000 + n) or 0x0FFFFFFF for none
//     m  a message: a text reference whose Text.dat entry is the message's
//        own (its text id keeps the message's read state)
//     f  a file reference: a File.dat number, a string variable or none
//     l  a label number (Point.dat); 0 means none
//     a  a code offset (relative to the code base, as label addresses are)
//     o  an output variable: a temp-memory index, -1 = not stored
//     d  a string destination: must be a string variable
//     x  an argument that is popped and ignored
//   state = done: the handler `int cmd_NAME(EngineContext&)` is defined by
//           the owning subsystem (in the file its group's label names);
//           todo: not built yet; the call pops its arguments, traces them
//           and returns 1, so real scripts run through.
//   To implement a command: define cmd_NAME and turn its `todo` into `done`.
//   A done command without a definition fails to link; a todo command with
//   one is a duplicate definition.
//
// Choices this list pins:
//   - gosub_yield takes a code offset (its owner calls the argument an
//     address and jumps to address + code base), unlike lpush, create_thread,
//     create_message and set_last_process, which take label numbers.
//   - The message markup &f[N], &m[N], &t[N] names system memory (f: flags
//     that outlive a play-through), user memory (m) and temp memory (t);
//     vm_markup_cell() in vm/vm.h resolves them.
//   - "destination" arguments that accept either a string variable or
//     something else (favget, tips_csv_get) are plain values.
#pragma once

// clang-format off
#define ROVEL_COMMANDS(X) \
  /* group 2: message window and tips - engine/text/commands.cpp */ \
  X(2, 0, text_init, "vvvvvvvv", done) \
  X(2, 1, text_set_icon, "vfvv", done) \
  X(2, 2, text, "ftmv", done) \
  X(2, 3, text_hide, "v", done) \
  X(2, 4, _text_show, "v", done) \
  X(2, 5, text_set_btn, "v", done) \
  X(2, 6, text_uninit, "", done) \
  X(2, 7, text_set_rect, "vvvvv", done) \
  X(2, 8, text_clear, "", done) \
  X(2, 9, text_set_speed, "v", done) \
  X(2, 10, text_get_time, "", done) \
  X(2, 11, text_window_set_alpha, "vv", done) \
  X(2, 12, text_voice_play, "v", done) \
  X(2, 13, text_set_wait_cut, "", done) \
  X(2, 14, text_set_icon_animation_time, "vv", done) \
  X(2, 15, text_w, "ftmv", done) \
  X(2, 16, text_a, "ftm", done) \
  X(2, 17, text_wa, "ftm", done) \
  X(2, 18, _text_n, "ftmv", done) \
  X(2, 19, text_cat, "ftmv", done) \
  X(2, 20, set_history, "ftm", done) \
  X(2, 21, is_text_visible, "", done) \
  X(2, 22, text_set_base, "fvvv", done) \
  X(2, 23, enable_voice_cut, "v", done) \
  X(2, 24, is_voice_cut, "", done) \
  X(2, 25, text_draw_string, "tvvvv", done) \
  X(2, 26, text_effect_release, "", done) \
  X(2, 27, text_effect_clear_alpha, "", done) \
  X(2, 28, text_set_color, "vtvv", done) \
  X(2, 29, text_redraw, "", done) \
  X(2, 30, set_text_mode, "v", done) \
  X(2, 31, text_init_visualnovelmode, "vvvv", done) \
  X(2, 32, text_set_icon_mode, "v", done) \
  X(2, 33, text_vn_br, "", done) \
  X(2, 34, enable_history, "v", done) \
  X(2, 35, get_text, "ddd", done) \
  X(2, 36, tips_init, "ll", done) \
  X(2, 37, tips_get_count, "", done) \
  X(2, 38, tips_get_str, "vdv", done) \
  X(2, 39, tips_get_param, "vv", done) \
  X(2, 40, tips_reset, "", done) \
  X(2, 41, tips_search, "t", done) \
  X(2, 42, tips_set_color, "vv", done) \
  X(2, 43, tips_stop, "", done) \
  /* group 3: layers - engine/layers/commands.cpp; */ \
  /*   transitions and composition entries: engine/layers/run_commands.cpp; */ \
  /*   draw_text: engine/text/draw_text.cpp */ \
  X(3, 2, sp_set, "fvvv", done) \
  X(3, 3, sp_set_ex, "fvvvv", done) \
  X(3, 4, sp_set_pos, "vv", done) \
  X(3, 5, sp_cls, "v", done) \
  X(3, 6, sp_set_alpha, "vv", done) \
  X(3, 7, set_priority, "v", done) \
  X(3, 8, get_filename, "vd", done) \
  X(3, 9, sp_set_center, "vvv", done) \
  X(3, 11, sp_cls_ex, "vv", done) \
  X(3, 12, set_filter, "vv", done) \
  X(3, 13, sp_cls_transition, "vvv", done) \
  X(3, 14, sp_set_pos_ex, "vvvv", done) \
  X(3, 15, sp_set_rect_pos, "vvv", done) \
  X(3, 16, sp_set_render_mode, "vv", done) \
  X(3, 17, sp_set_scale, "vv", done) \
  X(3, 18, sp_set_rotate, "vvvv", done) \
  X(3, 19, face_init, "vvvvv", done) \
  X(3, 20, face_set, "fvvv", done) \
  X(3, 21, sp_get_color, "v", done) \
  X(3, 22, sp_text, "vtvvv", done) \
  X(3, 23, face_cls, "v", done) \
  X(3, 24, sp_set_rect, "vvvvv", done) \
  X(3, 25, sp_set_pos_move, "vvvv", done) \
  X(3, 26, sp_get_alpha, "v", done) \
  X(3, 27, sp_get_rotate, "vv", done) \
  X(3, 28, sp_get_pos, "vooo", done) \
  X(3, 29, sp_get_width, "v", done) \
  X(3, 30, sp_get_height, "v", done) \
  X(3, 31, sp_mix_file_to_sprite, "vvvvvfvvv", done) \
  X(3, 32, sp_create, "vfvvvv", done) \
  X(3, 33, sp_anime_clear, "v", done) \
  X(3, 34, sp_set_value, "vv", done) \
  X(3, 35, sp_get_value, "v", done) \
  X(3, 36, sp_get_scale, "v", done) \
  X(3, 37, sp_set_color, "vv", done) \
  X(3, 38, sp_bitblt, "vvvvvvvvv", done) \
  X(3, 39, sp_set_shake, "vvvv", done) \
  X(3, 40, sp_paint, "vtvvvv", done) \
  X(3, 41, sp_load, "fvv", done) \
  X(3, 42, sp_load_wait, "v", done) \
  X(3, 43, sp_draw, "v", done) \
  X(3, 44, sp_lock, "v", done) \
  X(3, 45, sp_unlock, "v", done) \
  X(3, 46, sp_show, "v", done) \
  X(3, 47, sp_hide, "v", done) \
  X(3, 48, is_sp, "v", done) \
  X(3, 49, sp_set_child, "vvvvv", done) \
  X(3, 50, sp_set_transition, "fvvv", done) \
  X(3, 51, sp_copy_image, "v", done) \
  X(3, 52, sp_transition, "vvv", done) \
  X(3, 53, set_aspect_position_type, "vv", done) \
  X(3, 54, get_backbuffer, "v", done) \
  X(3, 55, sp_set_mask, "vvvvvfvvv", done) \
  X(3, 56, sp_bitblt_file_to_sprite, "vvvvvfvvv", done) \
  X(3, 57, sp_set_anime, "vfv", done) \
  X(3, 58, draw_text, "vtvvx", done) \
  /* group 4: BGM and master volume - engine/sound/bgm_commands.cpp */ \
  X(4, 0, bgm_play, "vfvvvvv", done) \
  X(4, 1, bgm_stop, "vv", done) \
  X(4, 2, bgm_set_volume, "v", done) \
  X(4, 3, bgm_get_volume, "", done) \
  X(4, 4, bgm_get_auto_volume, "", done) \
  X(4, 5, bgm_set_volume_users, "vvv", done) \
  X(4, 6, bgm_set_auto_volume, "vv", done) \
  X(4, 7, bgm_pause, "vvv", done) \
  X(4, 8, get_bgm_filename, "v", done) \
  X(4, 9, bgm_load, "vfvvv", done) \
  X(4, 10, bgm_play2, "vvv", done) \
  X(4, 11, set_master_volume, "v", done) \
  X(4, 12, get_master_volume, "", done) \
  X(4, 13, mute_master_volume, "v", done) \
  X(4, 14, bgm_mute, "v", done) \
  X(4, 15, mute_bgm_auto_volume, "v", done) \
  /* group 5: sound effects - engine/sound/se_commands.cpp */ \
  X(5, 0, se_load, "fvv", done) \
  X(5, 1, se_play, "vvv", done) \
  X(5, 2, se_play_ex, "vfvvv", done) \
  X(5, 3, se_stop, "vv", done) \
  X(5, 4, se_set_volume, "vv", done) \
  X(5, 5, se_get_volume, "v", done) \
  X(5, 6, se_unload, "v", done) \
  X(5, 7, se_wait, "v", done) \
  X(5, 8, set_se_info, "vtvv", done) \
  X(5, 9, get_se_ex_volume, "v", done) \
  X(5, 10, set_se_ex_volume, "vv", done) \
  X(5, 11, se_enable, "vv", done) \
  X(5, 12, is_se_enable, "v", done) \
  X(5, 13, se_set_pan, "v", done) \
  X(5, 14, se_mute, "vv", done) \
  /* group 6: choices - engine/choice/commands.cpp */ \
  X(6, 0, select_init, "fvvv", done) \
  X(6, 1, select, "v", done) \
  X(6, 2, select_item, "tlvvvv", done) \
  X(6, 3, end_select, "", done) \
  X(6, 4, select_clear, "", done) \
  X(6, 5, select_set_offset, "vv", done) \
  X(6, 6, select_set_process, "lll", done) \
  X(6, 7, select_lock, "v", done) \
  X(6, 8, get_select_on_key, "", done) \
  X(6, 9, get_select_pull_key, "", done) \
  X(6, 10, get_select_push_key, "", done) \
  /* group 7: waits - engine/interaction/waits.cpp */ \
  X(7, 0, wait, "vv", done) \
  X(7, 1, wait_click, "v", done) \
  X(7, 2, wait_sync_begin, "", done) \
  X(7, 3, wait_sync_release, "v", done) \
  X(7, 4, wait_sync_end, "", done) \
  X(7, 5, wait_frame, "", done) \
  X(7, 6, wait_clear, "", done) \
  X(7, 7, wait_click_no_anim, "v", done) \
  X(7, 8, wait_sync_get_time, "", done) \
  X(7, 9, wait_time_push, "", done) \
  X(7, 10, wait_time_pop, "", done) \
  /* group 8: buttons - engine/buttons/commands.cpp */ \
  X(8, 0, btn_init, "vff", done) \
  X(8, 1, btn_uninit, "v", done) \
  X(8, 3, btn_set, "vvflllv", done) \
  X(8, 4, btn_hide, "vv", done) \
  X(8, 5, btn_show, "vv", done) \
  X(8, 6, btn_set_pos, "vvvv", done) \
  X(8, 7, btn_set_rect, "vvvvvv", done) \
  X(8, 8, btn_release, "vv", done) \
  X(8, 9, btn_set_slider, "vvvvv", done) \
  X(8, 10, btn_set_slider_range, "vvvvv", done) \
  X(8, 11, btn_check_pull, "vv", done) \
  X(8, 12, btn_wait_pull, "vv", done) \
  X(8, 13, btn_set_toggle, "vvv", done) \
  X(8, 14, btn_get_pos, "vvoo", done) \
  X(8, 15, btn_enable, "vvv", done) \
  X(8, 16, btn_set_alpha, "vvv", done) \
  X(8, 17, btn_get_push, "v", done) \
  X(8, 18, btn_expansion, "vvv", done) \
  X(8, 19, btn_lock, "vv", done) \
  X(8, 20, btn_unlock, "v", done) \
  X(8, 21, btn_set_anim, "vvfv", done) \
  X(8, 22, btn_set_hit, "vv", done) \
  X(8, 23, btn_get_onmouse, "v", done) \
  X(8, 24, btn_anim_clear, "vv", done) \
  X(8, 25, btn_get_offmouse, "v", done) \
  X(8, 26, btn_onmouse_clear, "v", done) \
  X(8, 27, btn_blt, "vvvlllvvvvv", done) \
  X(8, 28, btn_link, "vvv", done) \
  X(8, 29, btn_set_state, "vvvv", done) \
  X(8, 30, btn_get_link, "vv", done) \
  X(8, 31, btn_set_tips, "vvv", done) \
  X(8, 32, btn_get_tips, "vv", done) \
  /* group 9: system settings - skip, auto, scene skip, key_canncel: engine/interaction/waits.cpp; */ \
  /*   fonts and the cursor's hide time: engine/text/font_commands.cpp; */ \
  /*   memory and label stacks, key-push log: engine/vm/commands.cpp; */ \
  /*   set_allmosaicthumbnail: engine/saves/commands.cpp; input queries, date, cursor, */ \
  /*   effects switch, archive list: engine/system/; self_voicing (beyond the catalogue */ \
  /*   the authoring tool knows: on 1, off 0, -1 asks; gives the state): engine/text/speech.cpp */ \
  X(9, 0, skip_set, "v", done) \
  X(9, 1, skip_is, "", done) \
  X(9, 2, auto_set, "v", done) \
  X(9, 3, auto_is, "", done) \
  X(9, 4, auto_set_time, "v", done) \
  X(9, 5, auto_get_time, "", done) \
  X(9, 6, set_window_mode, "v", done) \
  X(9, 7, set_skip_unread, "v", done) \
  X(9, 8, set_effect_enable, "v", done) \
  X(9, 9, get_window_mode, "", done) \
  X(9, 10, get_skip_unread, "", done) \
  X(9, 11, is_effect_enable, "", done) \
  X(9, 12, get_mouse_pos, "oo", done) \
  X(9, 13, get_date, "ooo", done) \
  X(9, 14, user_memory_clear, "", done) \
  X(9, 15, load_font, "f", done) \
  X(9, 16, unload_font, "", done) \
  X(9, 17, set_font_type, "v", done) \
  X(9, 18, key_canncel, "vv", done) \
  X(9, 19, set_font_color, "vv", done) \
  X(9, 20, load_font_ex, "f", done) \
  X(9, 21, memory_push, "", done) \
  X(9, 22, memory_pop, "", done) \
  X(9, 23, lpush, "l", done) \
  X(9, 24, lpop, "v", done) \
  X(9, 25, key_push_log_clear, "", done) \
  X(9, 26, get_key_push_log, "", done) \
  X(9, 27, set_font_size, "v", done) \
  X(9, 28, get_font_size, "", done) \
  X(9, 29, get_font_type, "", done) \
  X(9, 30, set_font_effect, "v", done) \
  X(9, 31, get_font_effect, "", done) \
  X(9, 32, get_pull_key, "", done) \
  X(9, 33, get_on_key, "", done) \
  X(9, 34, get_push_key, "", done) \
  X(9, 35, input_clear, "", done) \
  X(9, 36, change_window_size, "vv", done) \
  X(9, 37, change_aspect_mode, "v", done) \
  X(9, 38, aspect_position_enable, "v", done) \
  X(9, 39, is_aspect_position_enable, "", done) \
  X(9, 40, get_aspect_mode, "", done) \
  X(9, 41, get_monitor_size, "oo", done) \
  X(9, 42, get_window_pos, "oo", done) \
  X(9, 43, get_system_metrics, "v", done) \
  X(9, 44, set_system_path, "v", done) \
  X(9, 45, set_allmosaicthumbnail, "v", done) \
  X(9, 46, enable_window_change, "v", done) \
  X(9, 47, is_enable_window_change, "", done) \
  X(9, 48, set_cursor, "fvv", done) \
  X(9, 49, set_hide_cursor_time, "v", done) \
  X(9, 50, get_hide_cursor_time, "", done) \
  X(9, 51, scene_skip, "v", done) \
  X(9, 52, cancel_scene_skip, "", done) \
  X(9, 53, lsize, "", done) \
  X(9, 54, get_async_key, "v", done) \
  X(9, 55, get_font_color, "v", done) \
  X(9, 56, self_voicing, "v", done) \
  /* group 10: saves - engine/saves/commands.cpp */ \
  X(10, 0, save, "vv", done) \
  X(10, 1, load, "v", done) \
  X(10, 2, save_set_title, "t", done) \
  X(10, 3, save_get_time, "vooo", done) \
  X(10, 4, save_set_thumbnail_size, "vv", done) \
  X(10, 5, thumbnail_set, "vvvv", done) \
  X(10, 6, save_get_title, "vvvv", done) \
  X(10, 7, save_set_font_size, "v", done) \
  X(10, 8, save_get_date, "voooo", done) \
  X(10, 9, is_save, "v", done) \
  X(10, 10, save_get_usermemory, "vv", done) \
  X(10, 11, save_point, "v", done) \
  X(10, 12, save_thumbnail_mosaic_set, "v", done) \
  X(10, 13, save_get_time_text, "vvvvv", done) \
  X(10, 14, save_get_date_text, "vvvvv", done) \
  X(10, 15, save_set_text_rect, "vv", done) \
  X(10, 16, get_save_text, "vvvv", done) \
  X(10, 17, get_new_savefile, "", done) \
  X(10, 21, save_set_text, "t", done) \
  X(10, 22, thumbnail_renew, "", done) \
  X(10, 23, save_set_font_type, "v", done) \
  X(10, 24, set_load_after_process, "l", done) \
  X(10, 25, system_save, "", done) \
  X(10, 26, save_set_font_effect, "v", done) \
  X(10, 27, save_set_font_color, "vv", done) \
  X(10, 28, delete_file, "v", done) \
  X(10, 29, move_file, "vv", done) \
  X(10, 30, copy_file, "vv", done) \
  X(10, 31, load_thumbnail, "f", done) \
  X(10, 32, save_lock, "vv", done) \
  X(10, 33, is_save_lock, "v", done) \
  X(10, 34, is_prev_data, "", done) \
  X(10, 35, save_point_clear, "", done) \
  X(10, 36, save_point_lock, "v", done) \
  X(10, 37, hist_save, "", done) \
  /* group 11: movies - engine/movies/commands.cpp */ \
  X(11, 0, movie_play, "fv", done) \
  X(11, 1, msp_set, "fvvvvvvv", done) \
  X(11, 2, msp_cls, "v", done) \
  X(11, 3, msp_wait, "v", done) \
  X(11, 4, msp_lock, "v", done) \
  X(11, 5, msp_unlock, "v", done) \
  X(11, 6, msp_play, "vv", done) \
  X(11, 7, msp_stop, "v", done) \
  /* group 12: system buttons - engine/buttons/commands.cpp */ \
  X(12, 0, system_btn_set, "vlv", done) \
  X(12, 1, system_btn_release, "v", done) \
  X(12, 2, system_btn_enable, "vv", done) \
  /* group 13: voices and background voices - engine/sound/voice_commands.cpp */ \
  X(13, 0, voice_play, "vfvv", done) \
  X(13, 1, voice_stop, "vv", done) \
  X(13, 2, voice_set_volume, "v", done) \
  X(13, 3, voice_get_volume, "", done) \
  X(13, 4, set_voice_info, "vtvv", done) \
  X(13, 5, voice_enable, "vvv", done) \
  X(13, 6, is_voice_enable, "v", done) \
  X(13, 7, voice_set_mode, "v", done) \
  X(13, 8, bgv_play, "vfvv", done) \
  X(13, 9, bgv_stop, "vv", done) \
  X(13, 10, bgv_enable, "vv", done) \
  X(13, 11, get_voice_ex_volume, "v", done) \
  X(13, 12, set_voice_ex_volume, "vvv", done) \
  X(13, 13, voice_check_enable, "v", done) \
  X(13, 14, voice_autopan_initialize, "v", done) \
  X(13, 15, voice_autopan_enable, "v", done) \
  X(13, 16, set_voice_autopan, "vvtv", done) \
  X(13, 17, is_voice_autopan_enable, "", done) \
  X(13, 18, voice_wait, "v", done) \
  X(13, 19, bgv_pause, "vvv", done) \
  X(13, 20, bgv_mute, "v", done) \
  X(13, 21, set_bgv_volume, "v", done) \
  X(13, 22, get_bgv_volume, "", done) \
  X(13, 23, set_bgv_auto_volume, "vt", done) \
  X(13, 24, voice_mute, "v", done) \
  X(13, 25, voice_call, "vtll", done) \
  X(13, 26, voice_call_clear, "v", done) \
  /* group 14: backlog - engine/text/backlog.cpp */ \
  X(14, 0, history_init, "vvvvvvvvv", done) \
  X(14, 1, history_begin, "", done) \
  X(14, 2, history_end, "", done) \
  X(14, 3, history_get_line_count, "", done) \
  X(14, 4, history_set_pos, "v", done) \
  X(14, 5, history_get_height, "", done) \
  X(14, 6, history_update, "", done) \
  X(14, 7, history_get_pos, "", done) \
  X(14, 8, history_get_top, "", done) \
  X(14, 9, history_get_count, "", done) \
  X(14, 10, history_set_rect, "vvvv", done) \
  X(14, 11, history_clear, "", done) \
  X(14, 12, history_set, "f", done) \
  X(14, 13, history_voice_init, "vvv", done) \
  X(14, 14, history_voice_enable, "v", done) \
  X(14, 15, history_set_sound, "vf", done) \
  X(14, 16, history_release_sound, "", done) \
  /* group 15: debugging - get_ebp: engine/vm/commands.cpp; debug output, message box, */ \
  /*   access_all: engine/system/; the rest not built yet */ \
  X(15, 0, debug_print, "t", done) \
  X(15, 1, messagebox, "t", done) \
  X(15, 2, debug_set_title, "tv", done) \
  X(15, 3, access_all, "", done) \
  X(15, 4, debug_printf, "tvvvvvvv", done) \
  X(15, 5, debug_window_set_state, "v", done) \
  X(15, 6, debug_window_get_state, "", done) \
  X(15, 7, get_ebp, "", done) \
  /* group 16: screen effects (effects/effects.cpp; raster in effects/fx.cpp) */ \
  X(16, 0, effect_stop, "vv", done) \
  X(16, 1, shake, "vvvv", done) \
  X(16, 2, flush, "vvvv", done) \
  X(16, 3, snow, "fvvv", done) \
  X(16, 4, sakura, "fvvv", done) \
  X(16, 5, raster, "vvvv", done) \
  /* group 17: actions - engine/layers/action_commands.cpp; the step commands take the line first */ \
  X(17, 0, action_run, "vv", done) \
  X(17, 1, action_sync_run, "vv", done) \
  X(17, 2, action_loop_run, "vv", done) \
  X(17, 3, action_clear, "v", done) \
  X(17, 4, action_sync_wait, "v", done) \
  X(17, 5, action_straight, "vvvvvv", done) \
  X(17, 6, action_movepos, "vvvvv", done) \
  X(17, 7, action_shake, "vvvvv", done) \
  X(17, 8, action_alpha, "vvvv", done) \
  X(17, 9, action_wait, "vv", done) \
  X(17, 10, action_rotate, "vvvvvv", done) \
  X(17, 11, action_scale, "vvvv", done) \
  X(17, 12, action_push, "", done) \
  X(17, 13, action_pop, "", done) \
  X(17, 14, action_decele, "vvvvvv", done) \
  X(17, 15, action_accele, "vvvvvv", done) \
  X(17, 16, action_se, "vvvvv", done) \
  X(17, 17, action_shake2, "vvvvvv", done) \
  X(17, 18, action_animation, "vvvvv", done) \
  X(17, 19, action_animation_ex, "vvvvvvv", done) \
  X(17, 20, action_scale_ex, "vvvvv", done) \
  X(17, 21, action_rotate_ex, "vvvvvvv", done) \
  X(17, 23, set_active_action, "v", done) \
  X(17, 24, get_active_action, "", done) \
  X(17, 25, action_run_all, "v", done) \
  X(17, 26, action_sync_run_all, "v", done) \
  X(17, 27, action_loop_run_all, "v", done) \
  X(17, 28, action_clear_all, "", done) \
  X(17, 29, action_straight2, "vvvvvv", done) \
  X(17, 30, set_action_clear, "v", done) \
  X(17, 31, action_move_rect, "vvvvvvvv", done) \
  X(17, 32, action_color, "vvvvvv", done) \
  X(17, 33, action_circle, "vvvvvvvvvvvv", done) \
  X(17, 34, action_circle2, "vvvvvvvvvvvv", done) \
  /* group 18: utilities - strings, gosub_yield, game_end, work process, exit handler: */ \
  /*   engine/vm/commands.cpp; string utilities, files, ini files, folders, access records, */ \
  /*   queries and debug output: engine/system/; hist_count_clear, hist_set_point: */ \
  /*   engine/text/backlog.cpp; the player name, the favourite voices and the tips dictionary: */ \
  /*   engine/text/player_name.cpp, favourites.cpp, tips.cpp; the rest not built yet */ \
  /*   posting a screenshot (is_tweet, twitter, *_tweet_key, ...): engine/posting/commands.cpp */ \
  X(18, 1, app_exec, "f", done) \
  X(18, 2, is_playername, "", done) \
  X(18, 3, strstr, "ff", done) \
  X(18, 4, strcatf, "df", done) \
  X(18, 5, strgetcf, "fvv", done) \
  X(18, 6, string, "x", done) \
  X(18, 7, strcpyf, "dfv", done) \
  X(18, 8, file_exist, "t", done) \
  X(18, 9, wsprint, "dtvvvvvvvv", done) \
  X(18, 11, is_debug, "", done) \
  X(18, 12, check_access, "ffffffff", done) \
  X(18, 13, entry_access, "f", done) \
  X(18, 14, update_access, "f", done) \
  X(18, 15, return_true, "", done) \
  X(18, 16, set_window_text, "t", done) \
  X(18, 17, game_end, "", done) \
  X(18, 18, strreplace, "dff", done) \
  X(18, 19, get_time, "", done) \
  X(18, 20, return_false, "", done) \
  X(18, 21, strlenf, "f", done) \
  X(18, 22, player_name_set_begin, "tvvvvvv", done) \
  X(18, 23, player_name_set_end, "", done) \
  X(18, 24, player_name_set_check, "", done) \
  X(18, 25, player_name_set_run, "", done) \
  X(18, 26, player_name_reset, "", done) \
  X(18, 27, player_name_set_direct, "t", done) \
  X(18, 28, work_process_begin, "", done) \
  X(18, 29, work_process_end, "", done) \
  X(18, 30, open_file, "f", done) \
  X(18, 31, read_file, "vvv", done) \
  X(18, 32, close_file, "v", done) \
  X(18, 33, set_file_pointer, "vvv", done) \
  X(18, 34, file_string, "vvd", done) \
  X(18, 35, set_last_process, "l", done) \
  X(18, 36, get_private_profile_string, "tttdf", done) \
  X(18, 37, get_private_profile_int, "ttvf", done) \
  X(18, 38, write_private_profile_string, "tttf", done) \
  X(18, 39, write_private_profile_int, "ttvf", done) \
  X(18, 40, clear_access, "f", done) \
  X(18, 41, is_tweet, "", done) \
  X(18, 42, twitter, "tt", done) \
  X(18, 43, save_jpeg, "vt", done) \
  X(18, 44, edit, "dttv", done) \
  X(18, 45, save_png, "vt", done) \
  X(18, 46, sp_stretch_copy, "vv", done) \
  X(18, 47, file_delete, "t", done) \
  X(18, 48, load_file, "vt", done) \
  X(18, 49, get_temp_folder, "d", done) \
  X(18, 50, get_save_folder, "d", done) \
  X(18, 51, get_exe_folder, "d", done) \
  X(18, 52, file_rename, "tt", done) \
  X(18, 53, hist_count_clear, "", done) \
  X(18, 54, hist_set_point, "", done) \
  X(18, 55, text_file_save, "tt", done) \
  X(18, 56, strslim, "d", done) \
  X(18, 57, strcut, "dv", done) \
  X(18, 58, strcpy, "dtv", done) \
  X(18, 59, strcat, "dt", done) \
  X(18, 60, favinit, "t", done) \
  X(18, 61, favadd, "vtft", done) \
  X(18, 62, favdel, "v", done) \
  X(18, 63, favswap, "vv", done) \
  X(18, 64, favload, "", done) \
  X(18, 65, favsave, "", done) \
  X(18, 66, favget, "vvv", done) \
  X(18, 67, favgetflag, "v", done) \
  X(18, 68, favsetflag, "vv", done) \
  X(18, 69, favsetfile, "t", done) \
  X(18, 70, favsearchno, "v", done) \
  X(18, 71, favcompact, "", done) \
  X(18, 72, favsetmem, "vv", done) \
  X(18, 73, favgetmem, "v", done) \
  X(18, 74, result_tweet, "", done) \
  X(18, 75, get_tweet_key, "vd", done) \
  X(18, 76, set_tweet_key, "vt", done) \
  X(18, 77, is_string, "v", done) \
  X(18, 78, tweet_authorize, "", done) \
  X(18, 79, favsetmax, "v", done) \
  X(18, 80, get_char, "dvv", done) \
  X(18, 81, gosub_yield, "a", done) \
  X(18, 82, tips_csv_read, "ft", done) \
  X(18, 83, tips_csv_get, "vvv", done) \
  X(18, 84, tips_csv_search, "t", done) \
  X(18, 85, tips_csv_sort, "", done) \
  X(18, 86, tips_acc_set, "vvv", done) \
  X(18, 87, tips_acc_save, "", done) \
  X(18, 88, is_network, "", done) \
  X(18, 89, is_touch, "", done) \
  X(18, 90, debug_error_printf, "tvvvvvvv", done) \
  X(18, 91, render_lock, "v", done) \
  X(18, 92, debug_trace_printf, "tvvvvvvv", done) \
  /* group 19: raster effects - engine/effects/fx.cpp */ \
  X(19, 0, fx_effect_cls, "v", done) \
  X(19, 1, fx_raster_stop, "vv", done) \
  X(19, 2, fx_effect_wait, "v", done) \
  X(19, 3, fx_raster_start, "vvvv", done) \
  /* group 20: arithmetic - engine/vm/commands.cpp */ \
  X(20, 0, random, "vv", done) \
  X(20, 1, abs, "v", done) \
  /* group 21: script threads - engine/vm/commands.cpp */ \
  X(21, 0, create_thread, "l", done) \
  X(21, 1, exit_thread, "", done) \
  X(21, 2, thread_enable, "v", done) \
  /* group 22: commit (run) - engine/layers/run_commands.cpp */ \
  X(22, 0, run, "vvv", done) \
  X(22, 1, run_no_wait, "", done) \
  /* group 23: messages - engine/vm/commands.cpp */ \
  X(23, 0, create_message, "l", done) \
  X(23, 1, get_message, "", done) \
  X(23, 2, get_message_param, "v", done) \
  /* end */
// clang-format on
