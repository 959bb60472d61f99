// Texts of the "about" namespace.
export default {
  productLabel: "Perisian desktop utamakan tempatan",
  title: "Perihal Parlivo",
  introduction: "Parlivo ialah ruang kerja CRM dan kempen desktop untuk mengurus kenalan, templat WhatsApp yang diluluskan Meta, berbilang akaun, laporan dan majlis berjadual daripada satu aplikasi yang mengutamakan data tempatan.",
  ownership: "Pemilikan produk",
  ownershipNotice: "Parlivo dibangunkan dan dimiliki oleh Tolvane. Hak cipta terpelihara.",
  supportTitle: "Bantuan dan maklum balas",
  supportDetail: "Dapatkan bantuan, baca panduan produk atau hantar maklum balas.",
  whatsappSupport: "Sokongan WhatsApp",
  whatsappSupportDetail: "Berbual dengan pasukan sokongan Tolvane",
  userGuide: "Panduan Pengguna",
  userGuideDetail: "Baca panduan persediaan dan penggunaan Parlivo",
  feedback: "Maklum balas",
  feedbackDetail: "Kongsi soalan, cadangan atau isu",
  linkError: "Pautan tidak dapat dibuka. Cuba lagi.",
};
