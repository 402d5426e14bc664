<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>mercaro::EmailGridFailure</name>
    <message>
        <source>域名无法解析</source>
        <translation>name not found</translation>
    </message>
    <message>
        <source>连接被拒绝</source>
        <translation>connection refused</translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation>connection timed out</translation>
    </message>
    <message>
        <source>证书错误</source>
        <translation>certificate error</translation>
    </message>
    <message>
        <source>HTTP错误</source>
        <translation>HTTP error</translation>
    </message>
    <message>
        <source>页面过大</source>
        <translation>page too large</translation>
    </message>
    <message>
        <source>重定向错误</source>
        <translation>redirect error</translation>
    </message>
    <message>
        <source>网址无效</source>
        <translation>invalid address</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>stopped</translation>
    </message>
    <message>
        <source>网络错误</source>
        <translation>network error</translation>
    </message>
</context>
<context>
    <name>mercaro::EmailGridState</name>
    <message>
        <source>处理失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>正在处理</source>
        <translation>Working</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>待处理</source>
        <translation>Pending</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
</context>
<context>
    <name>mercaro::ExportCaptions</name>
    <message>
        <source>公司名称</source>
        <translation>Company name</translation>
    </message>
    <message>
        <source>网址</source>
        <translation>Website</translation>
    </message>
    <message>
        <source>描述</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>标题</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>电话</source>
        <translation>Phone</translation>
    </message>
    <message>
        <source>传真</source>
        <translation>Fax</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
</context>
<context>
    <name>mercaro::ExportDialog</name>
    <message>
        <source>导出完成!</source>
        <translation>Export finished!</translation>
    </message>
    <message>
        <source>导出失败：%1</source>
        <translation>Export failed: %1</translation>
    </message>
</context>
<context>
    <name>mercaro::ExportFilters</name>
    <message>
        <source>Excel File</source>
        <translation>Tab-separated text, UTF-16</translation>
    </message>
    <message>
        <source>Text File</source>
        <translation>Text File</translation>
    </message>
    <message>
        <source>Addresses with source</source>
        <translation>Addresses with source</translation>
    </message>
    <message>
        <source>Excel workbook</source>
        <translation>Excel workbook</translation>
    </message>
    <message>
        <source>CSV, comma-separated, UTF-8</source>
        <translation>CSV, comma-separated, UTF-8</translation>
    </message>
    <message>
        <source>Tab-separated text, UTF-16</source>
        <translation>Tab-separated text, UTF-16</translation>
    </message>
    <message>
        <source>HubSpot import, CSV</source>
        <translation>HubSpot import, CSV</translation>
    </message>
    <message>
        <source>Salesforce import, CSV</source>
        <translation>Salesforce import, CSV</translation>
    </message>
    <message>
        <source>vCard 4.0</source>
        <translation>vCard 4.0</translation>
    </message>
</context>
<context>
    <name>mercaro::ScreenCommands</name>
    <message>
        <source>Search Homepage</source>
        <translation>Search Homepage</translation>
    </message>
    <message>
        <source>Search Email</source>
        <translation>Search Email</translation>
    </message>
</context>
<context>
    <name>mercaro::ScreenWidgets</name>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
</context>
<context>
    <name>mercaro::SearchRunStatus</name>
    <message>
        <source>开始搜索数据</source>
        <translation>Starting the search</translation>
    </message>
    <message>
        <source>搜索数据</source>
        <translation>Searching</translation>
    </message>
    <message>
        <source>正在更新搜索引擎...</source>
        <translation>Updating the search engine...</translation>
    </message>
    <message>
        <source>更新搜索引擎失败</source>
        <translation>Updating the search engine failed</translation>
    </message>
</context>
<context>
    <name>mercaro::TDesktopProject</name>
    <message>
        <source>上次未正常退出，是否恢复上次的结果？</source>
        <translation>The program did not end normally last time. Restore the last results?</translation>
    </message>
    <message>
        <source>无法打开项目：</source>
        <translation>Could not open the project: </translation>
    </message>
    <message>
        <source>找不到项目文件：</source>
        <translation>Project file not found: </translation>
    </message>
    <message>
        <source>不是 Mercaro 项目：</source>
        <translation>Not a Mercaro project: </translation>
    </message>
    <message>
        <source>该项目正在使用中。</source>
        <translation>The project is in use.</translation>
    </message>
    <message>
        <source>项目另存失败：</source>
        <translation>Saving the project as another file failed: </translation>
    </message>
    <message>
        <source>项目写入失败，之后的结果不再保存：</source>
        <translation>Writing the project failed; later results are not saved: </translation>
    </message>
    <message>
        <source>Mercaro 项目</source>
        <translation>Mercaro project</translation>
    </message>
    <message>
        <source>新建项目</source>
        <translation>New project</translation>
    </message>
    <message>
        <source>打开项目</source>
        <translation>Open project</translation>
    </message>
    <message>
        <source>项目另存为</source>
        <translation>Save project as</translation>
    </message>
    <message>
        <source>上次未正常退出，是否重新打开项目“%1”并恢复其结果？</source>
        <translation>The program did not end normally last time. Reopen the project “%1” and restore its results?</translation>
    </message>
</context>
<context>
    <name>mercaro::TEmailGridModel</name>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>标题</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>网址</source>
        <translation>Website</translation>
    </message>
    <message>
        <source>搜索页面</source>
        <translation>Page searched</translation>
    </message>
    <message>
        <source>EMail</source>
        <translation>EMail</translation>
    </message>
    <message>
        <source>描述</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>失败（%1）</source>
        <translation>Failed (%1)</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>未抓取</source>
        <translation>not crawled</translation>
    </message>
    <message>
        <source>%1：%2（%3）</source>
        <translation>%1: %2 (%3)</translation>
    </message>
    <message>
        <source>验证</source>
        <translation>Verification</translation>
    </message>
    <message>
        <source>电话</source>
        <translation>Phone</translation>
    </message>
    <message>
        <source>传真</source>
        <translation>Fax</translation>
    </message>
    <message>
        <source>社交主页</source>
        <translation>Profiles</translation>
    </message>
    <message>
        <source>WhatsApp</source>
        <translation>WhatsApp</translation>
    </message>
</context>
<context>
    <name>mercaro::TSearchRowsModel</name>
    <message>
        <source>公司名称</source>
        <translation>Company name</translation>
    </message>
    <message>
        <source>标题</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>网址</source>
        <translation>Website</translation>
    </message>
    <message>
        <source>描述</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>Contact</source>
        <translation>Contact</translation>
    </message>
    <message>
        <source>Positions</source>
        <translation>Positions</translation>
    </message>
    <message>
        <source>Mobile</source>
        <translation>Mobile</translation>
    </message>
    <message>
        <source>搜索引擎</source>
        <translation>Search engines</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Email</translation>
    </message>
    <message>
        <source>电话</source>
        <translation>Phone</translation>
    </message>
    <message>
        <source>地址</source>
        <translation>Address</translation>
    </message>
</context>
<context>
    <name>mercaro::TSystemconst</name>
    <message>
        <source>Export FileName</source>
        <translation>Export FileName</translation>
    </message>
</context>
<context>
    <name>mercaro::TfrmAbout</name>
    <message>
        <source>关于</source>
        <translation>About</translation>
    </message>
    <message>
        <source>版本号：%1</source>
        <translation>Version: %1</translation>
    </message>
    <message>
        <source>本程序按 Apache License 2.0 许可发布。</source>
        <translation>This program is released under the Apache License 2.0.</translation>
    </message>
    <message>
        <source>使用的程序库及其许可：</source>
        <translation>Libraries it uses, with their licences:</translation>
    </message>
    <message>
        <source>开放数据：OpenStreetMap 的数据 © OpenStreetMap 贡献者，按 ODbL 许可提供；Wikidata 的数据按 CC0 许可提供。</source>
        <translation>Open data: OpenStreetMap data is © OpenStreetMap contributors, available under the ODbL; Wikidata data is available under CC0.</translation>
    </message>
    <message>
        <source>用户指南</source>
        <translation>User guide</translation>
    </message>
</context>
<context>
    <name>mercaro::TfrmAddressView</name>
    <message>
        <source>标题</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>网址</source>
        <translation>Website</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Email</translation>
    </message>
    <message>
        <source>来源页面</source>
        <translation>Source page</translation>
    </message>
    <message>
        <source>角色邮箱</source>
        <translation>Role address</translation>
    </message>
    <message>
        <source>免费邮箱</source>
        <translation>Free-mail address</translation>
    </message>
    <message>
        <source>同域名</source>
        <translation>Same domain</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>State</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>按地址查看</source>
        <translation>View by address</translation>
    </message>
    <message>
        <source>查找</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>角色邮箱：</source>
        <translation>Role address:</translation>
    </message>
    <message>
        <source>免费邮箱：</source>
        <translation>Free-mail address:</translation>
    </message>
    <message>
        <source>同域名：</source>
        <translation>Same domain:</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>验证</source>
        <translation>Verification</translation>
    </message>
    <message>
        <source>验证原因</source>
        <translation>Verification reason</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>电话</source>
        <translation>Phone</translation>
    </message>
    <message>
        <source>传真</source>
        <translation>Fax</translation>
    </message>
    <message>
        <source>WhatsApp</source>
        <translation>WhatsApp</translation>
    </message>
    <message>
        <source>LinkedIn</source>
        <translation>LinkedIn</translation>
    </message>
    <message>
        <source>Facebook</source>
        <translation>Facebook</translation>
    </message>
    <message>
        <source>Instagram</source>
        <translation>Instagram</translation>
    </message>
    <message>
        <source>X</source>
        <translation>X</translation>
    </message>
    <message>
        <source>YouTube</source>
        <translation>YouTube</translation>
    </message>
    <message>
        <source>联系方式</source>
        <translation>Contact</translation>
    </message>
    <message>
        <source>导出...</source>
        <translation>Export...</translation>
    </message>
    <message>
        <source>无数据导出</source>
        <translation>Nothing to export</translation>
    </message>
</context>
<context>
    <name>mercaro::TfrmEngineSettings</name>
    <message>
        <source>搜索引擎设置 - %1</source>
        <translation>Search engine settings - %1</translation>
    </message>
    <message>
        <source>%1 *：</source>
        <translation>%1 *:</translation>
    </message>
    <message>
        <source>%1：</source>
        <translation>%1:</translation>
    </message>
    <message>
        <source>必填</source>
        <translation>Required</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>“%1”必须填写，设置没有保存。</source>
        <translation>“%1” must be filled in; the settings were not saved.</translation>
    </message>
    <message>
        <source>测试用的关键词</source>
        <translation>The keyword the test searches for</translation>
    </message>
    <message>
        <source>测试</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>请输入测试用的关键词。</source>
        <translation>Type a keyword for the test.</translation>
    </message>
    <message>
        <source>正在测试...</source>
        <translation>Testing...</translation>
    </message>
    <message>
        <source>测试结果：%1</source>
        <translation>Test: %1</translation>
    </message>
</context>
<context>
    <name>mercaro::TfrmEnterKeywords</name>
    <message>
        <source>输入关键词</source>
        <translation>Enter keywords</translation>
    </message>
    <message>
        <source>关键词：</source>
        <translation>Keywords:</translation>
    </message>
    <message>
        <source>关键词组：</source>
        <translation>Keyword groups:</translation>
    </message>
    <message>
        <source>任一关键词：</source>
        <translation>Any of the keywords:</translation>
    </message>
    <message>
        <source>同时包含：</source>
        <translation>Also containing:</translation>
    </message>
    <message>
        <source>同时不包含：</source>
        <translation>Not containing:</translation>
    </message>
    <message>
        <source>清空 </source>
        <translation>Clear </translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>mercaro::TfrmHttpFilter</name>
    <message>
        <source>包  含：</source>
        <translation>Containing:</translation>
    </message>
    <message>
        <source>不包含：</source>
        <translation>Not containing:</translation>
    </message>
    <message>
        <source>搜索过滤</source>
        <translation>Search filter</translation>
    </message>
    <message>
        <source>公司名称</source>
        <translation>Company name</translation>
    </message>
    <message>
        <source>网址</source>
        <translation>Website</translation>
    </message>
    <message>
        <source>描述</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>mercaro::TfrmLogin</name>
    <message>
        <source>登录</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>名称：</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>操作员：</source>
        <translation>Operator:</translation>
    </message>
    <message>
        <source>密码：</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>跳过</source>
        <translation>Skip</translation>
    </message>
</context>
<context>
    <name>mercaro::TfrmMain</name>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>界面语言，重新启动程序后生效</source>
        <translation>Language of the program, used from its next start</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>As the system</translation>
    </message>
    <message>
        <source>无法保存语言设置</source>
        <translation>The language setting could not be saved</translation>
    </message>
    <message>
        <source>语言将在重新启动程序后生效。</source>
        <translation>The language changes when the program is started again.</translation>
    </message>
    <message>
        <source>CompanyName：</source>
        <translation>CompanyName:</translation>
    </message>
    <message>
        <source>Operator：</source>
        <translation>Operator:</translation>
    </message>
    <message>
        <source>VerNo：</source>
        <translation>VerNo:</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>名称：%1</source>
        <translation>Name: %1</translation>
    </message>
    <message>
        <source>操作员：%1</source>
        <translation>Operator: %1</translation>
    </message>
    <message>
        <source>版本号：%1</source>
        <translation>Version: %1</translation>
    </message>
    <message>
        <source>%1【%2】</source>
        <translation>%1 [%2]</translation>
    </message>
    <message>
        <source>是否要退出系统？</source>
        <translation>Exit the program?</translation>
    </message>
    <message>
        <source>字体</source>
        <translation>Font</translation>
    </message>
    <message>
        <source>设置(&amp;S)</source>
        <translation>&amp;Settings</translation>
    </message>
    <message>
        <source>字体...</source>
        <translation>Font...</translation>
    </message>
    <message>
        <source>使用系统字体</source>
        <translation>Use the desktop&apos;s font</translation>
    </message>
    <message>
        <source>帮助(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>用户指南</source>
        <translation>User guide</translation>
    </message>
    <message>
        <source>关于(&amp;A)</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>找不到用户指南（README.md）。</source>
        <translation>The user guide (README.md) was not found.</translation>
    </message>
    <message>
        <source>文件(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>新建项目</source>
        <translation>New project</translation>
    </message>
    <message>
        <source>打开项目...</source>
        <translation>Open project...</translation>
    </message>
    <message>
        <source>项目另存为...</source>
        <translation>Save project as...</translation>
    </message>
    <message>
        <source>最近的项目</source>
        <translation>Recent projects</translation>
    </message>
    <message>
        <source>目录服务经明文 http:// 访问 %1，它不在本机：帐号和报头密码以明文传输；请在 Trawlix.ini 中为 Service 填写 https:// 地址</source>
        <translation>the catalogue service is reached by plain http:// at %1, which is not this machine: the account and header passwords travel unencrypted; give Service in Trawlix.ini an https:// address</translation>
    </message>
    <message>
        <source>%1 可被其他用户读取或修改，而其中存有目录密码和受信任的插件密钥：请对它执行 &quot;chmod 600&quot;</source>
        <translation>%1 can be read or changed by users other than its owner, yet it holds the catalogue passwords and the trusted plug-in keys: run &quot;chmod 600&quot; on it</translation>
    </message>
    <message>
        <source>搜索引擎设置...</source>
        <translation>Search engine settings...</translation>
    </message>
</context>
<context>
    <name>mercaro::TfrmSearchEmail</name>
    <message>
        <source>空闲</source>
        <translation>Idle</translation>
    </message>
    <message>
        <source>正在搜索数据</source>
        <translation>Searching</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>搜索邮件</source>
        <translation>Search E-mail</translation>
    </message>
    <message>
        <source>邮件地址：</source>
        <translation>Addresses:</translation>
    </message>
    <message>
        <source>线 程 数：</source>
        <translation>Threads:</translation>
    </message>
    <message>
        <source>超时(秒)：</source>
        <translation>Time-out (s):</translation>
    </message>
    <message>
        <source>搜索层数：</source>
        <translation>Levels:</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>删除当前数据</source>
        <translation>Delete the current row</translation>
    </message>
    <message>
        <source>删除有Email的数据</source>
        <translation>Delete the rows with an e-mail address</translation>
    </message>
    <message>
        <source>删除无Email的数据</source>
        <translation>Delete the rows without an e-mail address</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>导出到文件</source>
        <translation>Export to file</translation>
    </message>
    <message>
        <source>只导出Email</source>
        <translation>Export e-mail addresses only</translation>
    </message>
    <message>
        <source>加入禁止联系名单</source>
        <translation>Add to the do-not-contact list</translation>
    </message>
    <message>
        <source>按地址查看</source>
        <translation>View by address</translation>
    </message>
    <message>
        <source>读取禁止联系名单失败：%1</source>
        <translation>Reading the do-not-contact list failed: %1</translation>
    </message>
    <message>
        <source>当前数据没有Email</source>
        <translation>The current row has no e-mail address</translation>
    </message>
    <message>
        <source>保存禁止联系名单失败：%1</source>
        <translation>Saving the do-not-contact list failed: %1</translation>
    </message>
    <message>
        <source>是否删除选择数据?</source>
        <translation>Delete the selected rows?</translation>
    </message>
    <message>
        <source>是否删除有Email的数据?</source>
        <translation>Delete the rows with an e-mail address?</translation>
    </message>
    <message>
        <source>是否删除无Email的数据?</source>
        <translation>Delete the rows without an e-mail address?</translation>
    </message>
    <message>
        <source>是否清除所有数据?</source>
        <translation>Clear all rows?</translation>
    </message>
    <message>
        <source>正在进行邮件地址搜索,请当前搜索完成后再手动开始邮件地址搜索!</source>
        <translation>An e-mail address search is running; start the next one by hand once it has finished!</translation>
    </message>
    <message>
        <source>当前正在搜索数据</source>
        <translation>A search is running</translation>
    </message>
    <message>
        <source>无数据导出</source>
        <translation>Nothing to export</translation>
    </message>
    <message>
        <source>本次搜索邮件数量：%1</source>
        <translation>Addresses found: %1</translation>
    </message>
    <message>
        <source>（略过禁止联系 %1）</source>
        <translation> (%1 do-not-contact skipped)</translation>
    </message>
    <message>
        <source>搜索完毕！</source>
        <translation>Search finished!</translation>
    </message>
    <message>
        <source>邮件地址</source>
        <translation>E-mail addresses</translation>
    </message>
    <message>
        <source>线程数</source>
        <translation>Threads</translation>
    </message>
    <message>
        <source>超时(秒)</source>
        <translation>Time-out (seconds)</translation>
    </message>
    <message>
        <source>搜索层数</source>
        <translation>Crawl depth</translation>
    </message>
    <message>
        <source>网站与邮件地址</source>
        <translation>Websites and e-mail addresses</translation>
    </message>
    <message>
        <source>提取进度</source>
        <translation>Harvest progress</translation>
    </message>
    <message>
        <source>完成 %v/%m（%p%）</source>
        <translation>Finished %v/%m (%p%)</translation>
    </message>
    <message>
        <source>已开始 %1/%2</source>
        <translation>Started %1/%2</translation>
    </message>
    <message>
        <source>导入网址…</source>
        <translation>Import sites…</translation>
    </message>
    <message>
        <source>正在进行邮件地址搜索，请当前搜索完成后再导入网址！</source>
        <translation>An e-mail address search is running: import the sites once it has finished!</translation>
    </message>
    <message>
        <source>网址列表（文本）</source>
        <translation>List of sites, text</translation>
    </message>
    <message>
        <source>网址表格（CSV）</source>
        <translation>Table of sites, CSV</translation>
    </message>
    <message>
        <source>所有文件</source>
        <translation>All files</translation>
    </message>
    <message>
        <source>导入网址</source>
        <translation>Import sites</translation>
    </message>
    <message>
        <source>无法读取文件“%1”。</source>
        <translation>The file “%1” cannot be read.</translation>
    </message>
    <message>
        <source>“%1”是 %2，不是网址列表：请把网址列另存为文本（每行一个网址）后再导入。</source>
        <translation>“%1” is %2, not a list of sites: save its website column as text, one site a line, and import that file.</translation>
    </message>
    <message>
        <source>文件“%1”中没有网址。</source>
        <translation>The file “%1” holds no site.</translation>
    </message>
    <message>
        <source>正在验证地址</source>
        <translation>Verifying addresses</translation>
    </message>
    <message>
        <source>验证地址</source>
        <translation>Verify addresses</translation>
    </message>
    <message>
        <source>验证地址（探测邮件服务器）</source>
        <translation>Verify addresses (probe the mail servers)</translation>
    </message>
    <message>
        <source>停止验证</source>
        <translation>Stop verifying</translation>
    </message>
    <message>
        <source>导出时只含可送达地址</source>
        <translation>Export deliverable only</translation>
    </message>
    <message>
        <source>导出时隐藏不可送达地址</source>
        <translation>Export: hide undeliverable</translation>
    </message>
    <message>
        <source>探测会连接每个域名的邮件服务器（端口25），询问邮箱是否存在，但不发送邮件。邮件服务器可能限制或屏蔽这样探测的发件方，而且许多网络封锁了端口25。是否继续？</source>
        <translation>The probe connects to each domain&apos;s mail servers (port 25) and asks whether the mailbox exists, without sending mail. Mail servers may rate-limit or block a sender that probes, and port 25 is closed on many networks. Go on?</translation>
    </message>
    <message>
        <source>正在搜索数据，请稍后再验证</source>
        <translation>A harvest is running: verify when it has ended</translation>
    </message>
    <message>
        <source>没有可验证的地址</source>
        <translation>There are no addresses to verify</translation>
    </message>
    <message>
        <source>已验证 %v/%m（%p%）</source>
        <translation>Verified %v/%m (%p%)</translation>
    </message>
    <message>
        <source>只按链接抓取</source>
        <translation>Follow links only</translation>
    </message>
    <message>
        <source>不读取网站地图，也不尝试常见的联系页和法律声明页地址</source>
        <translation>Read no sitemap and try none of the usual contact and legal-notice addresses</translation>
    </message>
    <message>
        <source>自动</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>Always</translation>
    </message>
    <message>
        <source>从不</source>
        <translation>Never</translation>
    </message>
    <message>
        <source>由脚本生成的网页在无界面浏览器中渲染后再提取</source>
        <translation>Pages built by their scripts are rendered in a headless browser before they are scanned</translation>
    </message>
    <message>
        <source>渲染网页：</source>
        <translation>Render pages:</translation>
    </message>
    <message>
        <source>渲染网页</source>
        <translation>Render pages</translation>
    </message>
</context>
<context>
    <name>mercaro::TfrmSearchHttp</name>
    <message>
        <source>空闲</source>
        <translation>Idle</translation>
    </message>
    <message>
        <source>当前正在搜索数据</source>
        <translation>A search is running</translation>
    </message>
    <message>
        <source>未进行搜索</source>
        <translation>No search is running</translation>
    </message>
    <message>
        <source>设置...</source>
        <translation>Settings...</translation>
    </message>
    <message>
        <source>请选择一个搜索引擎，而不是分组</source>
        <translation>Choose a search engine, not a group</translation>
    </message>
    <message>
        <source>该搜索引擎的设置只能在其插件安装后读取</source>
        <translation>This search engine&apos;s settings can only be read once its plug-in is installed</translation>
    </message>
    <message>
        <source>该搜索引擎没有可设置的项目</source>
        <translation>This search engine has no settings</translation>
    </message>
    <message>
        <source>not searched</source>
        <translation>not searched</translation>
    </message>
    <message>
        <source>found %1 hit</source>
        <translation>found %1 hit</translation>
    </message>
    <message>
        <source>found %1 hits</source>
        <translation>found %1 hits</translation>
    </message>
    <message>
        <source>no hits</source>
        <translation>no hits</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>stopped</translation>
    </message>
    <message>
        <source>not reachable</source>
        <translation>not reachable</translation>
    </message>
    <message>
        <source>refused by the engine</source>
        <translation>refused by the engine</translation>
    </message>
    <message>
        <source>pages not readable</source>
        <translation>pages not readable</translation>
    </message>
    <message>
        <source>搜索公司网站</source>
        <translation>Search Company Websites</translation>
    </message>
    <message>
        <source>搜索引擎列表</source>
        <translation>Search engines</translation>
    </message>
    <message>
        <source>搜索选项及结果</source>
        <translation>Search options and results</translation>
    </message>
    <message>
        <source>输入关键词</source>
        <translation>Enter keywords</translation>
    </message>
    <message>
        <source>自动抓取邮件</source>
        <translation>Extract e-mail automatically</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>关键词：</source>
        <translation>Keywords:</translation>
    </message>
    <message>
        <source>搜索引擎：</source>
        <translation>Search engine:</translation>
    </message>
    <message>
        <source>客户网站： </source>
        <translation>Websites: </translation>
    </message>
    <message>
        <source>搜索范围：</source>
        <translation>Result range:</translation>
    </message>
    <message>
        <source>Threads:</source>
        <translation>Threads:</translation>
    </message>
    <message>
        <source>Time Out:</source>
        <translation>Time Out:</translation>
    </message>
    <message>
        <source> Seconds</source>
        <translation> Seconds</translation>
    </message>
    <message>
        <source>过滤</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>浏览网页</source>
        <translation>Open the website</translation>
    </message>
    <message>
        <source>Extract e-mail address from selected websites</source>
        <translation>Extract e-mail address from selected websites</translation>
    </message>
    <message>
        <source>抓取邮件地址</source>
        <translation>Extract e-mail addresses</translation>
    </message>
    <message>
        <source>导出到文件</source>
        <translation>Export to file</translation>
    </message>
    <message>
        <source>只导出网址</source>
        <translation>Export websites only</translation>
    </message>
    <message>
        <source>读取搜索引擎列表失败：%1</source>
        <translation>Reading the search engine list failed: %1</translation>
    </message>
    <message>
        <source>读取搜索引擎设置失败：%1</source>
        <translation>Reading the search engine&apos;s settings failed: %1</translation>
    </message>
    <message>
        <source>保存搜索引擎设置失败：%1</source>
        <translation>Saving the search engine&apos;s settings failed: %1</translation>
    </message>
    <message>
        <source>所有搜索引擎都失败了：
%1</source>
        <translation>Every search engine failed:
%1</translation>
    </message>
    <message>
        <source>是否开始提取邮件地址</source>
        <translation>Start extracting e-mail addresses?</translation>
    </message>
    <message>
        <source>是否删除所选择的数据?</source>
        <translation>Delete the selected rows?</translation>
    </message>
    <message>
        <source>是否清除所有数据?</source>
        <translation>Clear all rows?</translation>
    </message>
    <message>
        <source>无数据导出</source>
        <translation>Nothing to export</translation>
    </message>
    <message>
        <source>本次搜索记录数量:</source>
        <translation>Records found this search: </translation>
    </message>
    <message>
        <source>点击“输入关键词”填写关键词</source>
        <translation>Click “Enter keywords” to fill in the keywords</translation>
    </message>
    <message>
        <source>关键词</source>
        <translation>Keywords</translation>
    </message>
    <message>
        <source>搜索引擎</source>
        <translation>Search engine</translation>
    </message>
    <message>
        <source>客户网站</source>
        <translation>Customer websites</translation>
    </message>
    <message>
        <source>搜索范围：从</source>
        <translation>Search range: from</translation>
    </message>
    <message>
        <source>搜索范围：到</source>
        <translation>Search range: to</translation>
    </message>
    <message>
        <source>搜索结果</source>
        <translation>Search results</translation>
    </message>
    <message>
        <source>搜索进度</source>
        <translation>Search progress</translation>
    </message>
    <message>
        <source>欢迎使用！左侧是本机的搜索引擎目录，无需帐号。1. 勾选搜索引擎（需要密钥的引擎：右键“设置...”填写）；2. 点击“输入关键词”填写关键词；3. 点击“开始”。找到的网站可交给“搜索邮件”提取邮件地址。</source>
        <translation>Welcome! On the left is this computer&apos;s engine catalogue; no account is needed. 1. Tick the engines (for an engine that needs a key, right-click it and choose “Settings...”); 2. click “Enter keywords” to fill in the keywords; 3. click “Start”. The websites found can go to “Search e-mail” to harvest their addresses.</translation>
    </message>
    <message>
        <source>知道了</source>
        <translation>Got it</translation>
    </message>
    <message>
        <source>found %1 hit, %2 of %3 pages failed</source>
        <translation>found %1 hit, %2 of %3 pages failed</translation>
    </message>
    <message>
        <source>found %1 hits, %2 of %3 pages failed</source>
        <translation>found %1 hits, %2 of %3 pages failed</translation>
    </message>
    <message>
        <source>部分搜索引擎未能完成搜索：
%1</source>
        <translation>Some search engines did not finish:
%1</translation>
    </message>
    <message>
        <source>请先在左侧勾选至少一个搜索引擎，再开始搜索。</source>
        <translation>Tick at least one search engine on the left, then start the search.</translation>
    </message>
    <message>
        <source>the server answered %1: is the address right?</source>
        <translation>the server answered %1: is the address right?</translation>
    </message>
    <message>
        <source>结果表中已有 %1 条记录。
是：清空后重新搜索；否：保留，新记录追加在后面；取消：不开始搜索。</source>
        <translation>The results already hold %1 rows.
Yes: clear them and search anew; No: keep them and add the new rows after them; Cancel: do not search.</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation>Paused</translation>
    </message>
</context>
<context>
    <name>mercaro::TfrmShowModel</name>
    <message>
        <source>F12返回</source>
        <translation>F12 Back</translation>
    </message>
    <message>
        <source>关闭当前窗体，返回主界面</source>
        <translation>Close this window and return to the main window</translation>
    </message>
</context>
<context>
    <name>mercaro::TsfcDBTree</name>
    <message>
        <source>循环: %1</source>
        <translation>Cycle: %1</translation>
    </message>
</context>
<context>
    <name>mercaro::VerdictReason</name>
    <message>
        <source>正常</source>
        <translation>ok</translation>
    </message>
    <message>
        <source>格式错误</source>
        <translation>syntax</translation>
    </message>
    <message>
        <source>域名不存在</source>
        <translation>no-domain</translation>
    </message>
    <message>
        <source>域名不收邮件</source>
        <translation>null-mx</translation>
    </message>
    <message>
        <source>无邮件服务器</source>
        <translation>no-mail-server</translation>
    </message>
    <message>
        <source>一次性邮箱</source>
        <translation>disposable</translation>
    </message>
    <message>
        <source>全收邮箱</source>
        <translation>catch-all</translation>
    </message>
    <message>
        <source>邮箱被拒绝</source>
        <translation>mailbox-refused</translation>
    </message>
    <message>
        <source>暂时无法判断</source>
        <translation>temporary</translation>
    </message>
    <message>
        <source>邮件服务器无法连接</source>
        <translation>smtp-unreachable</translation>
    </message>
    <message>
        <source>域名解析失败</source>
        <translation>dns-failure</translation>
    </message>
    <message>
        <source>未探测</source>
        <translation>not-probed</translation>
    </message>
</context>
<context>
    <name>mercaro::VerdictState</name>
    <message>
        <source>可送达</source>
        <translation>deliverable</translation>
    </message>
    <message>
        <source>不可送达</source>
        <translation>undeliverable</translation>
    </message>
    <message>
        <source>有风险</source>
        <translation>risky</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>unknown</translation>
    </message>
</context>
</TS>
