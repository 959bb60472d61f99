// Texts of the "common" namespace.
export default {
  all: "Semua",
  save: "Simpan",
  saving: "Menyimpan…",
  cancel: "Batal",
  close: "Tutup",
  open: "Buka",
  status: "Status",
  loading: "Memuatkan ruang kerja tempatan…",
  retry: "Cuba lagi",
  more: "Lagi",
  notifications: "Pemberitahuan",
  connected: "Disambungkan",
  notConfigured: "Belum dikonfigurasi",
  viewAll: "Lihat semua",
  records: "rekod",
};
