// The command catalogue: every command of every group with its code, how
// dispatch treats codes outside it, the commands still waiting for their
// subsystem, and the VM's own small commands.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "format/command_list.h"
#include "support/vm_harness.h"
#include "vm/catalogue.h"
#include "vm/internal.h"

namespace {

using rovel_test::VmHarness;

// Tests that run scripts share one binding per suite, while vm_ is a new harness for each test,
// since every test gets its own fixture object.
class Catalogue : public ::testing::Test {
 protected:
  // Binding happens once for the whole suite, before the first test builds its VmHarness.
  static void SetUpTestSuite() { ASSERT_TRUE(VmHarness::bind()); }
  VmHarness vm_;
};

// Every command of groups 2-23 as "index name" pairs: the vocabulary scripts
// are compiled against.
struct GroupNames {
  // group becomes the high half of each code.
  int group;
  // A flat list of index and name pairs read with operator>>, so every name must be one word and
  // every index a number.
  const char* commands;
};
// Indices may skip numbers: group 3 starts at 2, and group 8 has no 2. These gaps are the empty
// entries counted in the group sizes further down.
constexpr GroupNames kAllCommands[] = {
    {2,
     "0 text_init 1 text_set_icon 2 text 3 text_hide 4 _text_show 5 text_set_btn 6 text_uninit "
     "7 text_set_rect 8 text_clear 9 text_set_speed 10 text_get_time 11 text_window_set_alpha "
     "12 text_voice_play 13 text_set_wait_cut 14 text_set_icon_animation_time 15 text_w 16 text_a "
     "17 text_wa 18 _text_n 19 text_cat 20 set_history 21 is_text_visible 22 text_set_base "
     "23 enable_voice_cut 24 is_voice_cut 25 text_draw_string 26 text_effect_release "
     "27 text_effect_clear_alpha 28 text_set_color 29 text_redraw 30 set_text_mode "
     "31 text_init_visualnovelmode 32 text_set_icon_mode 33 text_vn_br 34 enable_history "
     "35 get_text 36 tips_init 37 tips_get_count 38 tips_get_str 39 tips_get_param 40 tips_reset "
     "41 tips_search 42 tips_set_color 43 tips_stop "},
    {3,
     "2 sp_set 3 sp_set_ex 4 sp_set_pos 5 sp_cls 6 sp_set_alpha 7 set_priority 8 get_filename "
     "9 sp_set_center 11 sp_cls_ex 12 set_filter 13 sp_cls_transition 14 sp_set_pos_ex "
     "15 sp_set_rect_pos 16 sp_set_render_mode 17 sp_set_scale 18 sp_set_rotate 19 face_init "
     "20 face_set 21 sp_get_color 22 sp_text 23 face_cls 24 sp_set_rect 25 sp_set_pos_move "
     "26 sp_get_alpha 27 sp_get_rotate 28 sp_get_pos 29 sp_get_width 30 sp_get_height "
     "31 sp_mix_file_to_sprite 32 sp_create 33 sp_anime_clear 34 sp_set_value 35 sp_get_value "
     "36 sp_get_scale 37 sp_set_color 38 sp_bitblt 39 sp_set_shake 40 sp_paint 41 sp_load "
     "42 sp_load_wait 43 sp_draw 44 sp_lock 45 sp_unlock 46 sp_show 47 sp_hide 48 is_sp "
     "49 sp_set_child 50 sp_set_transition 51 sp_copy_image 52 sp_transition "
     "53 set_aspect_position_type 54 get_backbuffer 55 sp_set_mask 56 sp_bitblt_file_to_sprite "
     "57 sp_set_anime 58 draw_text "},
    {4,
     "0 bgm_play 1 bgm_stop 2 bgm_set_volume 3 bgm_get_volume 4 bgm_get_auto_volume "
     "5 bgm_set_volume_users 6 bgm_set_auto_volume 7 bgm_pause 8 get_bgm_filename 9 bgm_load "
     "10 bgm_play2 11 set_master_volume 12 get_master_volume 13 mute_master_volume 14 bgm_mute "
     "15 mute_bgm_auto_volume "},
    {5,
     "0 se_load 1 se_play 2 se_play_ex 3 se_stop 4 se_set_volume 5 se_get_volume 6 se_unload "
     "7 se_wait 8 set_se_info 9 get_se_ex_volume 10 set_se_ex_volume 11 se_enable 12 is_se_enable "
     "13 se_set_pan 14 se_mute "},
    {6,
     "0 select_init 1 select 2 select_item 3 end_select 4 select_clear 5 select_set_offset "
     "6 select_set_process 7 select_lock 8 get_select_on_key 9 get_select_pull_key "
     "10 get_select_push_key "},
    {7,
     "0 wait 1 wait_click 2 wait_sync_begin 3 wait_sync_release 4 wait_sync_end 5 wait_frame "
     "6 wait_clear 7 wait_click_no_anim 8 wait_sync_get_time 9 wait_time_push 10 wait_time_pop "},
    {8,
     "0 btn_init 1 btn_uninit 3 btn_set 4 btn_hide 5 btn_show 6 btn_set_pos 7 btn_set_rect "
     "8 btn_release 9 btn_set_slider 10 btn_set_slider_range 11 btn_check_pull 12 btn_wait_pull "
     "13 btn_set_toggle 14 btn_get_pos 15 btn_enable 16 btn_set_alpha 17 btn_get_push "
     "18 btn_expansion 19 btn_lock 20 btn_unlock 21 btn_set_anim 22 btn_set_hit 23 btn_get_onmouse "
     "24 btn_anim_clear 25 btn_get_offmouse 26 btn_onmouse_clear 27 btn_blt 28 btn_link "
     "29 btn_set_state 30 btn_get_link 31 btn_set_tips 32 btn_get_tips "},
    {9,
     "0 skip_set 1 skip_is 2 auto_set 3 auto_is 4 auto_set_time 5 auto_get_time 6 set_window_mode "
     "7 set_skip_unread 8 set_effect_enable 9 get_window_mode 10 get_skip_unread "
     "11 is_effect_enable 12 get_mouse_pos 13 get_date 14 user_memory_clear 15 load_font "
     "16 unload_font 17 set_font_type 18 key_canncel 19 set_font_color 20 load_font_ex "
     "21 memory_push 22 memory_pop 23 lpush 24 lpop 25 key_push_log_clear 26 get_key_push_log "
     "27 set_font_size 28 get_font_size 29 get_font_type 30 set_font_effect 31 get_font_effect "
     "32 get_pull_key 33 get_on_key 34 get_push_key 35 input_clear 36 change_window_size "
     "37 change_aspect_mode 38 aspect_position_enable 39 is_aspect_position_enable "
     "40 get_aspect_mode 41 get_monitor_size 42 get_window_pos 43 get_system_metrics "
     "44 set_system_path 45 set_allmosaicthumbnail 46 enable_window_change "
     "47 is_enable_window_change 48 set_cursor 49 set_hide_cursor_time 50 get_hide_cursor_time "
     "51 scene_skip 52 cancel_scene_skip 53 lsize 54 get_async_key 55 get_font_color "},
    {10,
     "0 save 1 load 2 save_set_title 3 save_get_time 4 save_set_thumbnail_size 5 thumbnail_set "
     "6 save_get_title 7 save_set_font_size 8 save_get_date 9 is_save 10 save_get_usermemory "
     "11 save_point 12 save_thumbnail_mosaic_set 13 save_get_time_text 14 save_get_date_text "
     "15 save_set_text_rect 16 get_save_text 17 get_new_savefile 21 save_set_text "
     "22 thumbnail_renew 23 save_set_font_type 24 set_load_after_process 25 system_save "
     "26 save_set_font_effect 27 save_set_font_color 28 delete_file 29 move_file 30 copy_file "
     "31 load_thumbnail 32 save_lock 33 is_save_lock 34 is_prev_data 35 save_point_clear "
     "36 save_point_lock 37 hist_save "},
    {11, "0 movie_play 1 msp_set 2 msp_cls 3 msp_wait 4 msp_lock 5 msp_unlock 6 msp_play 7 msp_stop "},
    {12, "0 system_btn_set 1 system_btn_release 2 system_btn_enable "},
    {13,
     "0 voice_play 1 voice_stop 2 voice_set_volume 3 voice_get_volume 4 set_voice_info "
     "5 voice_enable 6 is_voice_enable 7 voice_set_mode 8 bgv_play 9 bgv_stop 10 bgv_enable "
     "11 get_voice_ex_volume 12 set_voice_ex_volume 13 voice_check_enable "
     "14 voice_autopan_initialize 15 voice_autopan_enable 16 set_voice_autopan "
     "17 is_voice_autopan_enable 18 voice_wait 19 bgv_pause 20 bgv_mute 21 set_bgv_volume "
     "22 get_bgv_volume 23 set_bgv_auto_volume 24 voice_mute 25 voice_call 26 voice_call_clear "},
    {14,
     "0 history_init 1 history_begin 2 history_end 3 history_get_line_count 4 history_set_pos "
     "5 history_get_height 6 history_update 7 history_get_pos 8 history_get_top "
     "9 history_get_count 10 history_set_rect 11 history_clear 12 history_set "
     "13 history_voice_init 14 history_voice_enable 15 history_set_sound 16 history_release_sound "},
    {15,
     "0 debug_print 1 messagebox 2 debug_set_title 3 access_all 4 debug_printf "
     "5 debug_window_set_state 6 debug_window_get_state 7 get_ebp "},
    {16, "0 effect_stop 1 shake 2 flush 3 snow 4 sakura 5 raster "},
    {17,
     "0 action_run 1 action_sync_run 2 action_loop_run 3 action_clear 4 action_sync_wait "
     "5 action_straight 6 action_movepos 7 action_shake 8 action_alpha 9 action_wait "
     "10 action_rotate 11 action_scale 12 action_push 13 action_pop 14 action_decele "
     "15 action_accele 16 action_se 17 action_shake2 18 action_animation 19 action_animation_ex "
     "20 action_scale_ex 21 action_rotate_ex 23 set_active_action 24 get_active_action "
     "25 action_run_all 26 action_sync_run_all 27 action_loop_run_all 28 action_clear_all "
     "29 action_straight2 30 set_action_clear 31 action_move_rect 32 action_color 33 action_circle "
     "34 action_circle2 "},
    {18,
     "1 app_exec 2 is_playername 3 strstr 4 strcatf 5 strgetcf 6 string 7 strcpyf 8 file_exist "
     "9 wsprint 11 is_debug 12 check_access 13 entry_access 14 update_access 15 return_true "
     "16 set_window_text 17 game_end 18 strreplace 19 get_time 20 return_false 21 strlenf "
     "22 player_name_set_begin 23 player_name_set_end 24 player_name_set_check "
     "25 player_name_set_run 26 player_name_reset 27 player_name_set_direct 28 work_process_begin "
     "29 work_process_end 30 open_file 31 read_file 32 close_file 33 set_file_pointer "
     "34 file_string 35 set_last_process 36 get_private_profile_string 37 get_private_profile_int "
     "38 write_private_profile_string 39 write_private_profile_int 40 clear_access 41 is_tweet "
     "42 twitter 43 save_jpeg 44 edit 45 save_png 46 sp_stretch_copy 47 file_delete 48 load_file "
     "49 get_temp_folder 50 get_save_folder 51 get_exe_folder 52 file_rename 53 hist_count_clear "
     "54 hist_set_point 55 text_file_save 56 strslim 57 strcut 58 strcpy 59 strcat 60 favinit "
     "61 favadd 62 favdel 63 favswap 64 favload 65 favsave 66 favget 67 favgetflag 68 favsetflag "
     "69 favsetfile 70 favsearchno 71 favcompact 72 favsetmem 73 favgetmem 74 result_tweet "
     "75 get_tweet_key 76 set_tweet_key 77 is_string 78 tweet_authorize 79 favsetmax 80 get_char "
     "81 gosub_yield 82 tips_csv_read 83 tips_csv_get 84 tips_csv_search 85 tips_csv_sort "
     "86 tips_acc_set 87 tips_acc_save 88 is_network 89 is_touch 90 debug_error_printf "
     "91 render_lock 92 debug_trace_printf "},
    {19, "0 fx_effect_cls 1 fx_raster_stop 2 fx_effect_wait 3 fx_raster_start "},
    {20, "0 random 1 abs "},
    {21, "0 create_thread 1 exit_thread 2 thread_enable "},
    {22, "0 run 1 run_no_wait "},
    {23, "0 create_message 1 get_message 2 get_message_param "},
};

// Checks the catalogue both ways. Each listed name must be found with code group << 16 | index,
// and each catalogue entry must be either listed or one of this runtime's own.
TEST(CommandCatalogue, ListsEveryCommandOfGroupsTwoToTwentyThree) {
  // Every listed name has its code, and nothing else is in the catalogue.
  std::set<std::string> listed;
  for (const GroupNames& g : kAllCommands) {
    std::istringstream in(g.commands);
    int index = 0;
    std::string name;
    // Reading stops at the trailing space, so each list may end with one.
    while (in >> index >> name) {
      listed.insert(name);
      const rovel::CommandInfo* c = rovel::find_command(name.c_str());
      ASSERT_NE(c, nullptr) << name << " is missing";
      // For example text, group 2 index 2, must have code 0x00020002.
      EXPECT_EQ(c->code(), static_cast<uint32_t>(g.group) << 16 | static_cast<uint32_t>(index)) << name;
    }
  }
  // 484 distinct names across groups 2 to 23.
  EXPECT_EQ(listed.size(), 484u);
  // Beyond the authoring tool's catalogue, this runtime's own commands, at
  // the first free code of their group.
  const std::map<std::string, uint32_t> own = {{"self_voicing", 9u << 16 | 56}};
  // self_voicing takes 9 << 16 | 56, right after get_font_color at index 55.
  for (const auto& [name, code] : own) {
    const rovel::CommandInfo* c = rovel::find_command(name.c_str());
    ASSERT_NE(c, nullptr) << name << " is missing";
    EXPECT_EQ(c->code(), code) << name;
  }
  // A catalogue entry in neither set fails here.
  for (const rovel::CommandInfo& c : rovel::command_catalogue())
    EXPECT_TRUE(listed.count(c.name) || own.count(c.name)) << c.name << " is not a command of the catalogue";

  // Group sizes (entries of each handler table) and command counts.
  const std::map<int, std::pair<int, int>> groups = {
      {2, {44, 44}},  {3, {59, 56}}, {4, {16, 16}},  {5, {15, 15}},  {6, {11, 11}},  {7, {11, 11}},
      {8, {33, 32}},  {9, {57, 57}}, {10, {38, 35}}, {11, {8, 8}},   {12, {3, 3}},   {13, {27, 27}},
      {14, {17, 17}}, {15, {8, 8}},  {16, {6, 6}},   {17, {35, 34}}, {18, {93, 91}}, {19, {4, 4}},
      {20, {2, 2}},   {21, {3, 3}},  {22, {2, 2}},   {23, {3, 3}},
  };
  // Second pass: count the commands of each group, catch duplicate names or codes, and check that
  // both lookups return this very entry.
  std::map<int, int> counted;
  std::set<std::string> names;
  std::set<uint32_t> codes;
  std::map<int, std::string> unbuilt;
  int unbuilt_count = 0;
  for (const rovel::CommandInfo& c : rovel::command_catalogue()) {
    ++counted[c.group];
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    EXPECT_TRUE(codes.insert(c.code()).second) << c.name;
    EXPECT_EQ(rovel::find_command(c.code()), &c);
    EXPECT_EQ(rovel::find_command(c.name), &c);
    // Each byte of roles must be one of v, t, m, f, l, a, o, d and x.
    EXPECT_EQ(std::strspn(c.roles, "vtmflaodx"), std::strlen(c.roles)) << c.name;
    // An entry with a null handler is counted and listed by group as unbuilt.
    if (!c.handler) {
      unbuilt[c.group] += std::string(" ") + c.name;
      ++unbuilt_count;
    }
  }
  // Groups absent from the map must be empty. Each pair is (table entries, commands): group 3 runs
  // from index 2 to 58, so 59 entries hold 56 commands, and group 9's 56 listed commands plus
  // self_voicing fill 57.
  for (int g = 0; g < rovel::kCommandGroupCount; ++g) {
    const auto it = groups.find(g);
    EXPECT_EQ(rovel::command_group_size(g), it == groups.end() ? 0 : it->second.first) << "group " << g;
    EXPECT_EQ(counted[g], it == groups.end() ? 0 : it->second.second) << "group " << g;
  }
  // Names are unique, so this is the catalogue's whole size: 484 plus one.
  EXPECT_EQ(names.size(), 484u + own.size());
  // The commands whose subsystem has not landed yet, for the record.
  std::string record;
  // The list goes to stdout and, through RecordProperty, into the test report, so it can be read
  // from a run without failing it.
  std::printf("%d of %zu commands not built yet\n", unbuilt_count, names.size());
  for (const auto& [group, list] : unbuilt) {
    std::printf("  group %d:%s\n", group, list.c_str());
    record += "group " + std::to_string(group) + ":" + list + "; ";
  }
  RecordProperty("unbuilt_commands", record);
  // Exactly the commands the list marks as not built yet have no handler.
#define TODO_NAME_done(name)
#define TODO_NAME_todo(name) #name,
#define TODO_NAME(group, index, name, roles, state) TODO_NAME_##state(name)
  const std::set<std::string> todo = {ROVEL_COMMANDS(TODO_NAME)};
#undef TODO_NAME
#undef TODO_NAME_todo
#undef TODO_NAME_done
  EXPECT_EQ(unbuilt_count, static_cast<int>(todo.size()));
  for (const rovel::CommandInfo& c : rovel::command_catalogue())
    EXPECT_EQ(c.handler == nullptr, todo.count(c.name) == 1) << c.name;
}

// Spot checks of codes and role strings; an empty roles string stands for a command with no
// arguments.
TEST(CommandCatalogue, CodesAndArgumentLists) {
  // A command name, its expected code and its expected roles.
  struct Expect {
    const char* name;
    uint32_t code;
    const char* roles;
  } cases[] = {
      {"bgm_play", 0x00040000, "vfvvvvv"},
      {"text", 0x00020002, "ftmv"},
      {"select_item", 0x00060002, "tlvvvv"},
      {"end_select", 0x00060003, ""},
      {"btn_set", 0x00080003, "vvflllv"},
      {"lsize", 0x00090035, ""},
      {"lpop", 0x00090018, "v"},
      {"gosub_yield", 0x00120051, "a"},
      {"work_process_begin", 0x0012001C, ""},
      {"wsprint", 0x00120009, "dtvvvvvvvv"},
      {"debug_printf", 0x000F0004, "tvvvvvvv"},
      {"string", 0x00120006, "x"},
      {"strcpy", 0x0012003A, "dtv"},
      {"get_date", 0x0009000D, "ooo"},
      {"create_message", 0x00170000, "l"},
      {"run", 0x00160000, "vvv"},
      {"check_access", 0x0012000C, "ffffffff"},
      {"action_circle2", 0x00110022, "vvvvvvvvvvvv"},  // line, image, 8 circle values, time, easing
  };
  for (const Expect& e : cases) {
    const rovel::CommandInfo* c = rovel::find_command(e.name);
    ASSERT_NE(c, nullptr) << e.name;
    EXPECT_EQ(c->code(), e.code) << e.name;
    EXPECT_STREQ(c->roles, e.roles) << e.name;
  }
  // Codes outside the catalogue: an empty group, an empty entry, past a group.
  for (uint32_t code : {0x00000005u, 0x00010000u, 0x00030000u, 0x00160002u, 0x00180000u, 0xFFFF0000u})
    EXPECT_EQ(rovel::find_command(code), nullptr) << std::hex << code;
}

// A call whose code find_command does not know logs an internal error and is stepped over.
TEST_F(Catalogue, CodesOutsideTheCatalogueFailWithTheInternalError) {
  ASSERT_TRUE(vm_.load(R"(
        call 0x00000005, R0
        call 0x00030000, R0
        call 0x00160002, R0
        mov U[0], 1
)"));
  vm_.run();
  // The mov after the three calls ran, so the bad codes did not stop the script.
  EXPECT_EQ(vm_.user(0), 1);  // the script went on
  EXPECT_EQ(vm_.count("[28]内部エラー code = [0x00000005]"), 1);
  EXPECT_EQ(vm_.count("[40]内部エラー code = [0x00030000]"), 1);
  EXPECT_EQ(vm_.count("[52]内部エラー code = [0x00160002]"), 1);
}

// Raw words that decode to no instruction are logged and stepped over, and the script still
// reaches the mov.
TEST_F(Catalogue, WordsThatAreNoInstructionAreSkipped) {
  ASSERT_TRUE(vm_.load(R"(
        .word 0x00020001
        .word 0x00010000        ; opcode 0
        .word 0x00010022        ; opcode 34
        mov U[0], 1
)"));
  vm_.run();
  EXPECT_EQ(vm_.user(0), 1);
  EXPECT_EQ(vm_.count("[20]内部コマンドエラー1 code = [0x00020001]"), 2);  // levels 0 and 10
  EXPECT_EQ(vm_.count("[24]内部エラー code = [0x00010000]"), 1);
  EXPECT_EQ(vm_.count("[28]内部エラー code = [0x00010022]"), 1);
}

// An unbuilt command must pop exactly its own arguments, leave the result register alone and log
// one trace line of its name and arguments.
TEST_F(Catalogue, UnbuiltCommandsPopTheirArgumentsAndTraceThemInOrder) {
  // Whichever commands are still waiting for their subsystem: the one with
  // the most arguments and one without any.
  const rovel::CommandInfo* widest = nullptr;
  const rovel::CommandInfo* bare = nullptr;
  for (const rovel::CommandInfo& c : rovel::command_catalogue()) {
    // A choice list is a statement of its own in the source language.
    const bool choice = c.group == 6 && c.index >= 1 && c.index <= 3;
    // Built commands and the choice commands of group 6, indices 1 to 3, are passed over.
    if (c.handler || choice) continue;
    // widest keeps the first of the largest arity, and bare the first with none.
    if (!widest || c.arity() > widest->arity()) widest = &c;
    if (!bare && c.arity() == 0) bare = &c;
  }
  // A stand-in without a handler, which no catalogue lists, takes the same
  // path called between the two halves of the program: the path stays
  // tested once every command is built.
  static const rovel::CommandInfo kStandIn{0, 0, "stand_in", "vvvvv", 5, nullptr};
  std::vector<const rovel::CommandInfo*> commands = {&kStandIn};
  // kStandIn is always in the list; widest, when found, goes first.
  if (widest) commands.insert(commands.begin(), widest);
  for (const rovel::CommandInfo* command : commands) {
    SCOPED_TRACE(command->name);
    // kStandIn cannot be reached by a call in source, because no catalogue lists it.
    const bool catalogued = command != &kStandIn;
    const int n = command->arity();
    // 77 sits under the arguments as a marker; pop U[1] after the call must still find it.
    std::string source = "        push 77                 ; not the command's\n";
    // Arguments are pushed from the last to the first with the value k × 10 − 25: for k = 1, 2 and
    // 3 the values are -15, -5 and 5.
    for (int k = n; k >= 1; --k) source += "        push " + std::to_string(k * 10 - 25) + "\n";
    // R5 = 9 marks the result register, which must come out unchanged.
    source += "        mov R5, 9\n";
    if (catalogued) source += "        call " + std::string(command->name) + ", R5\n";
    // bare runs right after with nothing pushed, so it must pop nothing.
    if (catalogued && bare) source += "        call " + std::string(bare->name) + ", R5\n";
    std::string rest = "        mov U[0], R5            ; no value: the result register is untouched\n";
    rest += "        pop U[1]\n";
    if (catalogued) {
      ASSERT_TRUE(vm_.load(source + rest));
      vm_.run();
    } else {
      // For kStandIn the program stops after the pushes, the command runs directly on the same
      // context, and rest is loaded with false so that the stack built by the pushes is still
      // there for pop U[1].
      ASSERT_TRUE(vm_.load(source));
      vm_.run();
      EXPECT_EQ(rovel::run_unbuilt_command(vm_.ctx(), kStandIn), 1);
      ASSERT_TRUE(vm_.load(rest, false));
      vm_.run();
    }
    // argument_pointer back at 0 means nothing of the arguments is left.
    EXPECT_EQ(vm_.vm().argument_pointer, 0);
    EXPECT_EQ(vm_.user(0), 9);
    EXPECT_EQ(vm_.user(1), 77);  // exactly its own arguments left the stack
    // The trace is the name, a space and the arguments in order joined by ", ": "name -15, -5, 5"
    // for three.
    std::string trace = command->name;
    for (int k = 1; k <= n; ++k) trace += (k == 1 ? " " : ", ") + std::to_string(k * 10 - 25);
    EXPECT_EQ(vm_.count(trace), 1) << trace;
    if (catalogued && bare) {
      EXPECT_EQ(vm_.count(bare->name), 1) << bare->name;
    }
  }
  // No logged line may contain "not stack".
  EXPECT_EQ(vm_.count("not stack"), 0);
}

TEST_F(Catalogue, StringVariables) {
  // string 0 puts a string variable reference in the register; the first is 0x10000000, as U[2]
  // shows. strcpy with -1 copies the whole text, with 3 only three bytes, and with 2 one
  // double-byte character, 83 7E.
  ASSERT_TRUE(
      vm_.load(rovel_test::utf8(u8R"(
        string 0 -> R1
        string 0 -> R2
        strcpy R1, "ミナ", -1
        strcat R1, "です"
        strcpy R2, "abcdef", 3
        is_string R2 -> R3
        mov U[0], R3
        is_string 5 -> R3
        mov U[1], R3
        mov U[2], R1
        strcpy $5, R1, 2         ; a string variable as the text
        push -1                  ; destination 5 is no string variable
        push "x"
        push 5
        call strcpy, R0
        mov R4, 254
loop:   strcat $6, "z"           ; a variable holds at most 254 characters
        sub R4, 1
        jz full, R4
        jmp loop
full:   strcat $6, "overflow"
)")));
  vm_.run();
  EXPECT_STREQ(vm_.vm().strings[0], "ミナです");
  EXPECT_STREQ(vm_.vm().strings[1], "abc");
  EXPECT_EQ(vm_.user(0), 1);
  EXPECT_EQ(vm_.user(1), 0);
  EXPECT_EQ(vm_.user(2), 0x10000000);
  EXPECT_STREQ(vm_.vm().strings[5], "\x83\x7E");  // the first two bytes: one double-byte character
  // The direct strcpy, whose destination is plain 5, is refused with exactly one logged error.
  EXPECT_EQ(vm_.count("strcpy : string型以外の型を指定しました。"), 1);
  // 254 appends of "z" fill $6, and "overflow" adds nothing more.
  EXPECT_EQ(std::strlen(vm_.vm().strings[6]), 254u);
  // The two string allocations leave string_ring at 2.
  EXPECT_EQ(vm_.vm().string_ring, 2);
}

// The commands that give a value, each run on its own: the result register
// holds a sentinel before the call, so a command that gives nothing (or
// the wrong register) is seen, whatever the value it should give.
TEST_F(Catalogue, ValueCommands) {
  // A command line to run and the value expected in R1 after it.
  struct Case {
    const char* call;
    int32_t expected;
  } cases[] = {
      {"abs -5 -> R1", 5},
      {"abs 0x7FFFFFFF -> R1", 0x7FFFFFFF},
      {"return_true -> R1", 1},
      {"return_false -> R1", 0},
      {"get_ebp -> R1", 33},                           // EBP is set to 33 before every call
      {"random 4, 4 -> R1", 4},                        // a span of one value
      {"random 7, 6 -> R1", 7},                        // an empty span gives the first bound
      {"user_memory_clear\n        mov R1, U[9]", 0},  // U[9] is 5 before
  };
  // Each case gets its own VmHarness, so no state carries over between calls.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    VmHarness vm;
    // U[9] = 5 and EBP = 33 are set before every case, and R1 starts at 0x5A5A5A5A, a value no
    // case expects.
    ASSERT_TRUE(vm.load(
        std::string("        mov U[9], 5\n        mov EBP, 33\n        mov R1, 0x5A5A5A5A\n        ") +
        c.call + "\n        mov U[0], R1\n"));
    vm.run();
    EXPECT_EQ(vm.user(0), c.expected);
  }
}

// A text literal, a file reference and a string variable are stored by a script, then resolved
// back through the context's tables.
TEST_F(Catalogue, ReferencesResolveThroughTheTables) {
  ASSERT_TRUE(
      vm_.load(rovel_test::utf8(u8R"(
        mov U[0], "はじめまして"
        mov U[1], @BG01
        strcpy $2, "bg01", -1
)")));
  vm_.run();
  uint8_t buffer[64];
  // The resolved text starts at buffer + 4.
  rovel::resolve_text_reference(vm_.ctx(), buffer, static_cast<uint32_t>(vm_.user(0)), sizeof(buffer));
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer + 4), "はじめまして");
  // A reference with no entry leaves an empty text at buffer + 4.
  rovel::resolve_text_reference(vm_.ctx(), buffer, 0x0FFFFFFF, sizeof(buffer));
  EXPECT_EQ(buffer[4], 0);
  char name[32];
  rovel::resolve_file_reference(vm_.ctx(), name, static_cast<uint32_t>(vm_.user(1)), false);
  EXPECT_STREQ(name, "BG01");
  // 0x10000002 names string variable 2, whose "bg01" comes back as "BG01".
  rovel::resolve_file_reference(vm_.ctx(), name, 0x10000002, false);  // a string variable, upper-cased
  EXPECT_STREQ(name, "BG01");
  rovel::resolve_file_reference(vm_.ctx(), name, 0x10000099, false);  // no such variable
  EXPECT_EQ(name[0], 0);
  // vm_markup_cell gives the address of one memory cell for a markup letter: 'm' is user memory,
  // 'f' system memory, and 't' temp memory with cells 0 to 4095. An unknown letter or an index
  // past the end gives nullptr.
  ASSERT_NE(rovel::vm_markup_cell(vm_.ctx(), 'm', 1), nullptr);
  EXPECT_EQ(*rovel::vm_markup_cell(vm_.ctx(), 'm', 1), vm_.user(1));
  EXPECT_EQ(rovel::vm_markup_cell(vm_.ctx(), 'f', 3), &vm_.ctx().system_memory[3]);
  EXPECT_EQ(rovel::vm_markup_cell(vm_.ctx(), 't', 4095), &vm_.vm().temp_memory[4095]);
  EXPECT_EQ(rovel::vm_markup_cell(vm_.ctx(), 't', 4096), nullptr);
  EXPECT_EQ(rovel::vm_markup_cell(vm_.ctx(), 'x', 0), nullptr);
}

}  // namespace
