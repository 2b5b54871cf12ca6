/*
 * Setters wrap each value in its property record and pass a pointer to it through send, so the
 * record lives only for that set_property call. The getters prefill their record with the default
 * result before asking, so a target that does not answer leaves that default in place.
 */
#include "orvex.h"

namespace {
int send(orvex_base* target, uint32_t id, void* value) {
    // A null target gives bad_argument without building a record.
    if (!target) return orvex_error_code::bad_argument;
    orvex_property p{id, value};
    return target->set_property(&p);
}
}  // namespace

int set_logger(orvex_base* target, orvex_logger* logger) {
    orvex_logger* value = logger;
    return send(target, orvex_prop_logger, &value);
}

int set_filter(orvex_base* target, std::shared_ptr<orvex_filter> filter, int role) {
    orvex_filter_value value{std::move(filter), role};
    return send(target, orvex_prop_filter, &value);
}

int set_writer(orvex_base* target, std::shared_ptr<orvex_filter> writer, int role) {
    orvex_filter_value value{std::move(writer), role};
    return send(target, orvex_prop_writer, &value);
}

int set_reader(orvex_base* target, std::shared_ptr<orvex_reader> reader, int role, int index) {
    // Role and index travel summed in the single role field.
    orvex_reader_value value{std::move(reader), role + index};
    return send(target, orvex_prop_reader, &value);
}

int set_image_reader(orvex_base* target, std::shared_ptr<orvex_reader> reader, int role) {
    orvex_reader_value value{std::move(reader), role};
    return send(target, orvex_prop_image_reader, &value);
}

int set_info(orvex_base* target, orvex_media_info* info, int source) {
    orvex_info_value value{info, source};
    return send(target, orvex_prop_info, &value);
}

int set_private_data(orvex_base* target, void* data, unsigned int length) {
    // Null data or a zero length is refused before the target sees it.
    if (!target || !data || !length) return orvex_error_code::bad_argument;
    orvex_private_data_value value{data, length};
    return send(target, orvex_prop_private_data, &value);
}

int set_raw_filter(orvex_base* target, orvex_filter* filter, int role) {
    orvex_raw_filter_value value{filter, role};
    return send(target, orvex_prop_raw_filter, &value);
}

int set_pb_state(orvex_base* target, int paused) {
    orvex_pb_state_value value{paused};
    return send(target, orvex_prop_pb_state, &value);
}

// The pool pointer itself is the value, not a record pointing to it.
int set_thread_pool(orvex_base* target, void* pool) { return send(target, orvex_prop_thread_pool, pool); }

orvex_frame_tally_value get_frame_tally(orvex_base* job) {
    orvex_frame_tally_value tally{0, 0};
    orvex_property p{orvex_prop_frame_tally, &tally};
    if (job) job->get_property(&p);
    return tally;
}

orvex_file_state get_file_state(orvex_media_info* info) {
    orvex_file_state state;
    orvex_property p{orvex_prop_file_state, &state};
    // A refusal discards whatever the information partly filled in, returning a fresh untruncated
    // state.
    if (info && info->get_property(&p) != 0) state = orvex_file_state();
    return state;
}

int get_job_result(orvex_base* editor, int none) {
    // Prefilled with none, so a silent editor yields it.
    orvex_job_result_value result{none};
    orvex_property p{orvex_prop_job_result, &result};
    if (editor) editor->get_property(&p);
    return result.result;
}

orvex_offset_reader* frame_index_of(orvex_media_info* info) {
    if (!info) return nullptr;
    // The null value stays when the information answers ok without setting one, giving null.
    orvex_property p{orvex_prop_offset_reader, nullptr};
    if (info->get_property(&p) != orvex_error_code::ok) return nullptr;
    return static_cast<orvex_offset_reader*>(p.value);
}
