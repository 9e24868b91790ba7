// The CORE name-table rows of vector pages and multi-page images: components that provide vector
// filters or work on multi-page images reach these by "CORE.<name>".
#include "io/io_exchange.h"
#include "mpi.h"
#include "page_attributes.h"
#include "runtime/core_names.h"
#include "vector_page.h"

namespace {

template <class F>
comm_direct_fn entry(F* function) {
    return reinterpret_cast<comm_direct_fn>(function);
}

const core_name kNames[] = {
    {"ORb_vector_data_set", entry(ORb_vector_data_set)},
    {"ORb_vector_data_get", entry(ORb_vector_data_get)},
    {"ORb_vector_data_to_dib", entry(ORb_vector_data_to_dib)},
    {"ORb_vect_extra_data_count_get", entry(ORb_vect_extra_data_count_get)},
    {"ORb_vect_extra_data_get", entry(ORb_vect_extra_data_get)},
    {"ORb_vect_extra_data_set", entry(ORb_vect_extra_data_set)},
    {"ORb_vect_extra_data_remove", entry(ORb_vect_extra_data_remove)},
    {"ORb_vect_extra_data_exists", entry(ORb_vect_extra_data_exists)},
    {"IO_vector_DIB_create_ex", entry(IO_vector_DIB_create_ex)},
    {"IO_vector_extra_data_set", entry(IO_vector_extra_data_set)},
    {"ORb_vector_page_create", entry(ORb_vector_page_create)},
    {"iPX_image_is_PDF", entry(iPX_image_is_PDF)},
    {"iPX_image_is_CAD", entry(iPX_image_is_CAD)},
    {"iPX_image_is_XPS", entry(iPX_image_is_XPS)},
    {"iPX_image_is_vector", entry(iPX_image_is_vector)},
    // a vector filter's reader marks its pages with their document kind
    {"ORb_image_info_type_set", entry(ORb_image_info_type_set)},
    {"ORb_image_info_type_get", entry(ORb_image_info_type_get)},
    {"iPX_mpi_create", entry(iPX_mpi_create)},
    {"iPX_mpi_delete", entry(iPX_mpi_delete)},
    {"iPX_mpi_is_valid", entry(iPX_mpi_is_valid)},
    {"iPX_mpi_page_count_get", entry(iPX_mpi_page_count_get)},
    {"iPX_mpi_page_count_set", entry(iPX_mpi_page_count_set)},
    {"iPX_mpi_page_get", entry(iPX_mpi_page_get)},
    {"iPX_mpi_page_set", entry(iPX_mpi_page_set)},
    {"iPX_mpi_info_get", entry(iPX_mpi_info_get)},
    {"ORr_mpi_free", entry(ORr_mpi_free)},
    {"ORb_mpi_page_set", entry(ORb_mpi_page_set)},
    {"ORb_mpi_format_set", entry(ORb_mpi_format_set)},
    {"ORb_mpi_format_get", entry(ORb_mpi_format_get)},
    {"ORb_mpi_data_set", entry(ORb_mpi_data_set)},
    {"ORb_mpi_data_get", entry(ORb_mpi_data_get)},
};

}  // namespace

const core_name* model_core_names_vector_mpi(int32_t* count) {
    if (count) *count = static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0]));
    return kNames;
}
