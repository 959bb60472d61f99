import type { Locale } from '../client/types';
import { refusalTables, translatePatternedRefusal } from './coreRefusals';

/**
 * The core explains a refusal in one English sentence (an error's `detailSafe`). The sentences
 * people meet most, keyed by the core's exact text, in the other locales; a sentence not listed
 * here is shown as the core wrote it. English entries only where the core's wording leaves the
 * person guessing what to change.
 */
type DetailTable = Readonly<Record<string, string>>;

const en: DetailTable = {
  'the AI provider API key is invalid':
    'This API key is not valid: a provider key is at least 20 characters long. Paste the whole key from your provider.',
  'backup passphrase was incorrect or the archive was changed':
    'The pass phrase is wrong for this backup, or the backup file was changed after it was made.',
  // An occasion's test contact that the campaign's checks would leave out.
  'the test contact has no phone number': 'This contact has no phone number. Choose a contact with a WhatsApp number for the test.',
  "the test contact's number is on the suppression list":
    "This contact's number is on the suppression list, so the test would not be sent. Choose another contact.",
  'the test contact opted out of messages': 'This contact opted out of messages, so the test would not be sent. Choose another contact.',
  "the test contact's consent is unknown, and occasion messages go only to contacts who opted in":
    "This contact's consent is unknown. Occasion messages go only to contacts who opted in, so the test would not be sent. Choose an opted-in contact.",
  "the test contact's consent state is not one this occasion's audience admits":
    "This contact's consent state is not one this occasion's recipients include. Choose another contact or change the consent choice.",
};

const zhCN: DetailTable = {
  'phone must include a country calling code and contain 8 to 15 international digits':
    '电话号码必须包含国家/地区代码，并含 8 至 15 位国际号码数字',
  'phone contains unsupported characters': '电话号码含有不支持的字符',
  'phone is required': '请填写电话号码',
  'email is invalid': '电子邮件地址无效',
  'first name and last name are required': '请填写名字和姓氏',
  'birthday must use YYYY-MM-DD': '生日必须使用 YYYY-MM-DD 格式',
  'birthday cannot be in the future': '生日不能是将来的日期',
  'lifetime value cannot be negative': '客户终身价值不能为负数',
  'currency must be an ISO code': '货币必须是 ISO 代码',
  'country requires a full name and two-letter code': '国家/地区需要完整名称和两位字母代码',
  'language requires a full name and two-letter code': '语言需要完整名称和两位字母代码',
  'another contact already uses this phone': '另一位联系人已使用此电话号码',
  'another contact already uses this email': '另一位联系人已使用此电子邮件地址',
  'contacts with deal history must be archived instead of permanently deleted': '有交易记录的联系人只能归档，不能永久删除',
  'contact search is limited to 100 characters': '联系人搜索最多 100 个字符',
  'custom field key must use lowercase letters, digits, and underscores': '自定义字段键只能使用小写字母、数字和下划线',
  'custom field label must contain 1 to 80 characters': '自定义字段名称须为 1 至 80 个字符',
  'custom field keys cannot be changed after creation': '自定义字段键创建后不能更改',
  'custom field options must be unique': '自定义字段选项不能重复',
  'select custom fields require options': '选择类型的自定义字段需要选项',
  'only select custom fields accept options': '只有选择类型的自定义字段可以设置选项',
  'a custom field with saved values cannot change type': '已有保存值的自定义字段不能更改类型',
  'the custom contact field limit has been reached': '自定义联系人字段已达上限',
  'tag name is required and limited to 80 characters': '请填写标签名称，最多 80 个字符',
  'tag color must be a six-digit hex color': '标签颜色必须是六位十六进制颜色',
  'tag category is limited to 60 characters': '标签类别最多 60 个字符',
  'a collection with this name already exists': '已存在同名的标签',
  'destination must be an international phone number': '目标号码必须是国际电话号码',
  'the destination does not belong to the selected contact': '该号码不属于所选联系人',
  'the destination is already suppressed': '该号码已在屏蔽名单中',
  'suppression reversal requires a note up to 500 characters': '撤销屏蔽需要填写不超过 500 个字符的说明',
  'account display name must contain 1 to 80 characters': '账户显示名称须为 1 至 80 个字符',
  'the local account limit has been reached': '本地账户数量已达上限',
  'this Meta phone-number ID is already connected': '此 Meta 电话号码 ID 已连接',
  'the Meta WABA ID must contain 5 to 32 digits': 'Meta WABA ID 须为 5 至 32 位数字',
  'the Meta phone-number ID must contain 5 to 32 digits': 'Meta 电话号码 ID 须为 5 至 32 位数字',
  'the Meta access token has an invalid shape': 'Meta 访问令牌格式无效',
  'the phone-number ID does not belong to the supplied WABA': '该电话号码 ID 不属于所填写的 WABA',
  'Meta credentials are missing': '缺少 Meta 凭据',
  'stored Meta credentials are invalid': '已保存的 Meta 凭据无效',
  'Meta rejected the token or its WhatsApp permissions': 'Meta 拒绝了此访问令牌或其 WhatsApp 权限',
  'Meta rate-limited the request': 'Meta 暂时限制了请求频率，请稍后再试',
  'Meta is temporarily unavailable': 'Meta 暂时无法使用，请稍后再试',
  'the AI provider API key is invalid': '此 API 密钥无效：服务商密钥至少有 20 个字符，请从服务商处粘贴完整密钥',
  'an API key for the selected AI provider is required before enabling it': '启用前请先添加所选 AI 服务商的 API 密钥',
  'unsupported model for the selected AI provider': '所选 AI 服务商不支持该模型',
  'the template description must contain 10 to 2000 characters': '模板描述须为 10 至 2000 个字符',
  'PIN must contain 6 to 12 digits': 'PIN 须为 6 至 12 位数字',
  'PIN confirmation does not match': '两次输入的 PIN 不一致',
  'current PIN is required': '请输入当前 PIN',
  'backup passphrase must contain 12 to 256 characters': '备份密码须为 12 至 256 个字符',
  'backup passphrase was incorrect or the archive was changed': '此备份的密码不正确，或备份文件在创建后被更改',
  'an encryption passphrase is required': '请输入加密密码',
  'backup is not encrypted': '此备份未加密',
  'the backup was created by a newer incompatible version': '此备份由不兼容的较新版本创建',
  'the staged database failed integrity validation': '备份中的数据库未通过完整性检查',
  'select at least one export field': '请至少选择一个导出字段',
  'a phone column is required': '需要一个电话号码列',
  'a name, first-name, or last-name column is required': '需要姓名、名字或姓氏列',
  'one source column cannot map to multiple contact fields': '一个源列不能对应多个联系人字段',
  'the import has no rows selected for writing': '导入中没有选中要写入的行',
  'campaign account, name, and a message up to 4,096 characters are required': '营销活动需要账户、名称和不超过 4,096 个字符的消息',
  'only a draft or scheduled campaign can be edited': '只能编辑草稿或已排期的营销活动',
  'wait for the campaign to pause before deleting it': '请等营销活动暂停后再删除',
  'occasion name is required': '请填写场合名称',
  'occasion account is required': '请选择场合使用的账户',
  'choose an approved Meta template for this account': '请为此账户选择已获批准的 Meta 模板',
  'send time does not exist in the selected time zone': '所选时区中不存在该发送时间',
  'the Meta template name must use lowercase letters, numbers, and underscores': 'Meta 模板名称只能使用小写字母、数字和下划线',
  'Meta template body must contain 1 to 4096 characters': 'Meta 模板正文须为 1 至 4096 个字符',
  'Meta template footers are limited to 60 characters': 'Meta 模板页脚最多 60 个字符',
  'Meta template text headers must contain 1 to 60 characters': 'Meta 模板文字标题须为 1 至 60 个字符',
  'Meta template website buttons require a valid URL': 'Meta 模板网站按钮需要有效的网址',
  'Meta template button text is required': '请填写 Meta 模板按钮文字',
  'Meta template category must be Marketing, Utility, or Authentication': 'Meta 模板类别必须是营销、实用或身份验证',
  // An occasion's test contact that the campaign's checks would leave out.
  'the test contact has no phone number': '此联系人没有电话号码。请选择有 WhatsApp 号码的联系人进行测试。',
  "the test contact's number is on the suppression list": '此联系人的号码在屏蔽名单中，测试消息不会发送。请选择其他联系人。',
  'the test contact opted out of messages': '此联系人已退订消息，测试消息不会发送。请选择其他联系人。',
  "the test contact's consent is unknown, and occasion messages go only to contacts who opted in":
    '此联系人的同意状态未知。纪念日消息只发给已同意的联系人，因此测试消息不会发送。请选择已同意的联系人。',
  "the test contact's consent state is not one this occasion's audience admits":
    '此联系人的同意状态不在此纪念日的收件人范围内。请选择其他联系人或更改同意状态选项。',
};

const msMY: DetailTable = {
  'phone must include a country calling code and contain 8 to 15 international digits':
    'Nombor telefon mesti mengandungi kod panggilan negara dan 8 hingga 15 digit antarabangsa',
  'phone contains unsupported characters': 'Nombor telefon mengandungi aksara yang tidak disokong',
  'phone is required': 'Nombor telefon diperlukan',
  'email is invalid': 'Alamat e-mel tidak sah',
  'first name and last name are required': 'Nama pertama dan nama akhir diperlukan',
  'birthday must use YYYY-MM-DD': 'Tarikh lahir mesti dalam format YYYY-MM-DD',
  'birthday cannot be in the future': 'Tarikh lahir tidak boleh pada masa hadapan',
  'lifetime value cannot be negative': 'Nilai sepanjang hayat tidak boleh negatif',
  'currency must be an ISO code': 'Mata wang mesti kod ISO',
  'country requires a full name and two-letter code': 'Negara memerlukan nama penuh dan kod dua huruf',
  'language requires a full name and two-letter code': 'Bahasa memerlukan nama penuh dan kod dua huruf',
  'another contact already uses this phone': 'Kenalan lain sudah menggunakan nombor telefon ini',
  'another contact already uses this email': 'Kenalan lain sudah menggunakan e-mel ini',
  'contacts with deal history must be archived instead of permanently deleted':
    'Kenalan yang mempunyai sejarah urus niaga mesti diarkibkan, bukan dipadam secara kekal',
  'contact search is limited to 100 characters': 'Carian kenalan terhad kepada 100 aksara',
  'custom field key must use lowercase letters, digits, and underscores':
    'Kunci medan tersuai hanya boleh menggunakan huruf kecil, digit dan garis bawah',
  'custom field label must contain 1 to 80 characters': 'Label medan tersuai mesti mengandungi 1 hingga 80 aksara',
  'custom field keys cannot be changed after creation': 'Kunci medan tersuai tidak boleh diubah selepas dicipta',
  'custom field options must be unique': 'Pilihan medan tersuai mesti unik',
  'select custom fields require options': 'Medan tersuai jenis pilihan memerlukan pilihan',
  'only select custom fields accept options': 'Hanya medan tersuai jenis pilihan menerima pilihan',
  'a custom field with saved values cannot change type': 'Medan tersuai yang mempunyai nilai tersimpan tidak boleh menukar jenis',
  'the custom contact field limit has been reached': 'Had medan kenalan tersuai telah dicapai',
  'tag name is required and limited to 80 characters': 'Nama tag diperlukan dan terhad kepada 80 aksara',
  'tag color must be a six-digit hex color': 'Warna tag mesti warna heks enam digit',
  'tag category is limited to 60 characters': 'Kategori tag terhad kepada 60 aksara',
  'a collection with this name already exists': 'Tag dengan nama ini sudah wujud',
  'destination must be an international phone number': 'Destinasi mesti nombor telefon antarabangsa',
  'the destination does not belong to the selected contact': 'Destinasi ini bukan milik kenalan yang dipilih',
  'the destination is already suppressed': 'Destinasi ini sudah disekat',
  'suppression reversal requires a note up to 500 characters': 'Membatalkan sekatan memerlukan nota sehingga 500 aksara',
  'account display name must contain 1 to 80 characters': 'Nama paparan akaun mesti mengandungi 1 hingga 80 aksara',
  'the local account limit has been reached': 'Had akaun tempatan telah dicapai',
  'this Meta phone-number ID is already connected': 'ID nombor telefon Meta ini sudah disambungkan',
  'the Meta WABA ID must contain 5 to 32 digits': 'ID WABA Meta mesti mengandungi 5 hingga 32 digit',
  'the Meta phone-number ID must contain 5 to 32 digits': 'ID nombor telefon Meta mesti mengandungi 5 hingga 32 digit',
  'the Meta access token has an invalid shape': 'Bentuk token akses Meta tidak sah',
  'the phone-number ID does not belong to the supplied WABA': 'ID nombor telefon ini bukan milik WABA yang diberikan',
  'Meta credentials are missing': 'Kelayakan Meta tiada',
  'stored Meta credentials are invalid': 'Kelayakan Meta yang disimpan tidak sah',
  'Meta rejected the token or its WhatsApp permissions': 'Meta menolak token ini atau kebenaran WhatsAppnya',
  'Meta rate-limited the request': 'Meta mengehadkan kadar permintaan buat sementara; cuba lagi sebentar lagi',
  'Meta is temporarily unavailable': 'Meta tidak tersedia buat sementara; cuba lagi sebentar lagi',
  'the AI provider API key is invalid':
    'Kunci API ini tidak sah: kunci penyedia sekurang-kurangnya 20 aksara. Tampal kunci penuh daripada penyedia anda.',
  'an API key for the selected AI provider is required before enabling it':
    'Tambah kunci API penyedia AI yang dipilih sebelum mendayakannya',
  'unsupported model for the selected AI provider': 'Model tidak disokong oleh penyedia AI yang dipilih',
  'the template description must contain 10 to 2000 characters': 'Penerangan templat mesti mengandungi 10 hingga 2000 aksara',
  'PIN must contain 6 to 12 digits': 'PIN mesti mengandungi 6 hingga 12 digit',
  'PIN confirmation does not match': 'Pengesahan PIN tidak sepadan',
  'current PIN is required': 'PIN semasa diperlukan',
  'backup passphrase must contain 12 to 256 characters': 'Frasa laluan sandaran mesti mengandungi 12 hingga 256 aksara',
  'backup passphrase was incorrect or the archive was changed':
    'Frasa laluan salah untuk sandaran ini, atau fail sandaran telah diubah selepas dibuat',
  'an encryption passphrase is required': 'Frasa laluan penyulitan diperlukan',
  'backup is not encrypted': 'Sandaran ini tidak disulitkan',
  'the backup was created by a newer incompatible version': 'Sandaran ini dibuat oleh versi lebih baharu yang tidak serasi',
  'the staged database failed integrity validation': 'Pangkalan data dalam sandaran gagal semakan integriti',
  'select at least one export field': 'Pilih sekurang-kurangnya satu medan eksport',
  'a phone column is required': 'Lajur nombor telefon diperlukan',
  'a name, first-name, or last-name column is required': 'Lajur nama, nama pertama atau nama akhir diperlukan',
  'one source column cannot map to multiple contact fields': 'Satu lajur sumber tidak boleh dipetakan kepada beberapa medan kenalan',
  'the import has no rows selected for writing': 'Import tiada baris yang dipilih untuk ditulis',
  'campaign account, name, and a message up to 4,096 characters are required':
    'Kempen memerlukan akaun, nama dan mesej sehingga 4,096 aksara',
  'only a draft or scheduled campaign can be edited': 'Hanya kempen draf atau berjadual boleh disunting',
  'wait for the campaign to pause before deleting it': 'Tunggu kempen dijeda sebelum memadamnya',
  'occasion name is required': 'Nama majlis diperlukan',
  'occasion account is required': 'Akaun majlis diperlukan',
  'choose an approved Meta template for this account': 'Pilih templat Meta yang diluluskan untuk akaun ini',
  'send time does not exist in the selected time zone': 'Masa hantar tidak wujud dalam zon waktu yang dipilih',
  'the Meta template name must use lowercase letters, numbers, and underscores':
    'Nama templat Meta hanya boleh menggunakan huruf kecil, nombor dan garis bawah',
  'Meta template body must contain 1 to 4096 characters': 'Badan templat Meta mesti mengandungi 1 hingga 4096 aksara',
  'Meta template footers are limited to 60 characters': 'Pengaki templat Meta terhad kepada 60 aksara',
  'Meta template text headers must contain 1 to 60 characters': 'Pengepala teks templat Meta mesti mengandungi 1 hingga 60 aksara',
  'Meta template website buttons require a valid URL': 'Butang laman web templat Meta memerlukan URL yang sah',
  'Meta template button text is required': 'Teks butang templat Meta diperlukan',
  'Meta template category must be Marketing, Utility, or Authentication':
    'Kategori templat Meta mesti Pemasaran, Utiliti atau Pengesahan',
  // An occasion's test contact that the campaign's checks would leave out.
  'the test contact has no phone number': 'Kenalan ini tiada nombor telefon. Pilih kenalan yang mempunyai nombor WhatsApp untuk ujian.',
  "the test contact's number is on the suppression list":
    'Nombor kenalan ini dalam senarai sekatan, jadi ujian tidak akan dihantar. Pilih kenalan lain.',
  'the test contact opted out of messages': 'Kenalan ini telah menarik diri daripada mesej, jadi ujian tidak akan dihantar. Pilih kenalan lain.',
  "the test contact's consent is unknown, and occasion messages go only to contacts who opted in":
    'Persetujuan kenalan ini tidak diketahui. Mesej majlis hanya dihantar kepada kenalan yang bersetuju, jadi ujian tidak akan dihantar. Pilih kenalan yang bersetuju.',
  "the test contact's consent state is not one this occasion's audience admits":
    'Keadaan persetujuan kenalan ini tidak termasuk dalam penerima majlis ini. Pilih kenalan lain atau ubah pilihan persetujuan.',
};

export const coreDetailTables: Readonly<Record<Locale, DetailTable>> = {
  en: { ...en, ...refusalTables.en },
  'zh-CN': { ...zhCN, ...refusalTables['zh-CN'] },
  'ms-MY': { ...msMY, ...refusalTables['ms-MY'] },
};

/** The locale's wording of a sentence of the core, else the sentence as the core wrote it. */
export function translateCoreDetail(locale: Locale, detail: string): string {
  return coreDetailTables[locale][detail] ?? translatePatternedRefusal(locale, detail) ?? detail;
}
